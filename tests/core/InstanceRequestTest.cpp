#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "InstanceRequest.h"
#include "SelectedWord.h"
#include "support/CaseName.h"

namespace quillmere {
namespace {

struct CommandLineCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  std::optional<InstanceRequest> request;
  std::string error;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, GivesTheRequestOrSaysWhatIsWrong) {
  std::vector<const char*> argv{"quillmere"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  std::string error;
  EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error), GetParam().request);
  EXPECT_EQ(error, GetParam().error);
}

using Kind = InstanceRequest::Kind;
const std::string kLong(kMaxSelectedText + 1, 'a');

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, InstanceRequest{}, ""},
        CommandLineCase{"Lookup", {"--lookup", "জল"}, InstanceRequest{Kind::Lookup, "জল", {}}, ""},
        CommandLineCase{"LookupWithEquals", {"--lookup=জল পানি"}, InstanceRequest{Kind::Lookup, "জল পানি", {}}, ""},
        CommandLineCase{"Popup", {"--popup"}, InstanceRequest{Kind::Popup, {}, {}}, ""},
        CommandLineCase{
            "ToolkitOptionsSkipped", {"-platform", "xcb", "--popup"}, InstanceRequest{Kind::Popup, {}, {}}, ""},
        CommandLineCase{"ReadScreen", {"--popup", "--ocr"}, InstanceRequest{Kind::ReadScreen, {}, {}}, ""},
        CommandLineCase{"ReadScreenAlone", {"--ocr"}, InstanceRequest{Kind::ReadScreen, {}, {}}, ""},
        CommandLineCase{"ReadScreenWithLookup", {"--ocr", "--lookup", "জল"}, std::nullopt,
                        "--ocr goes with --popup, not with --lookup"},
        CommandLineCase{"LookupWithoutText", {"--lookup"}, std::nullopt, "unknown option --lookup"},
        CommandLineCase{"Unknown", {"--speak"}, std::nullopt, "unknown option --speak"},
        CommandLineCase{"Help", {"--popup", "--help"}, std::nullopt, ""},
        CommandLineCase{
            "TooLong", {"--lookup", kLong.c_str()}, std::nullopt, "the text to look up is longer than 4096 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Request, DecodesWhatWasEncodedOnlyWhenComplete) {
  const InstanceRequest request{Kind::Lookup, "জল", "token-1"};
  const std::string bytes = EncodeRequest(request);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    InstanceRequest out;
    EXPECT_EQ(DecodeRequest(std::string_view(bytes).substr(0, cut), out), Decoded::Partial) << cut;
  }
  InstanceRequest out;
  ASSERT_EQ(DecodeRequest(bytes, out), Decoded::Complete);
  EXPECT_EQ(out, request);
  EXPECT_EQ(DecodeRequest(bytes + "x", out), Decoded::Bad);
  EXPECT_EQ(DecodeRequest("QMX", out), Decoded::Bad);
}

}  // namespace
}  // namespace quillmere
