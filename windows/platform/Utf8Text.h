// The one crossing between the core's bytes and the widgets' QString.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace quillmere::windows::platform {
// UTF-8 bytes as text; an invalid sequence becomes U+FFFD. A byte-order mark
// at the start stays a character of the text (QString::fromUtf8 drops it).
inline QString FromBytes(std::string_view bytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = bytes.substr(0, kBom.size()) == kBom;
  if (bom) bytes.remove_prefix(kBom.size());
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (bom) text.prepend(QChar(0xFEFF));
  return text;
}

// The text as UTF-8 bytes.
inline std::string ToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace quillmere::windows::platform
