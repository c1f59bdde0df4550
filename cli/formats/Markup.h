// Reducing the markup of dictionary articles (HTML, Pango, XDXF) to text.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::cli::formats {

struct PlainArticle {
  std::string pronunciation;  // from XDXF <tr> elements, joined with ", "
  std::string description;
};

// The text of `markup` on one line: tags are dropped (a tag that breaks a
// line, such as <br> or </p>, leaves a space), HTML5's named entities (&eacute;
// &mdash; &rsquo; ...; &nbsp; as a space) and numeric ones are decoded, runs of white space
// become one space and the ends are trimmed. With `xdxf`, the <k> headword
// element is dropped and the <tr> transcriptions go to the pronunciation.
// A '<' that starts no tag is kept as text.
PlainArticle PlainFromMarkup(std::string_view markup, bool xdxf);

}  // namespace quillmere::cli::formats
