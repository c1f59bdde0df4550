/*
 * Checks how a start of the program becomes a request and how that request reaches a copy already
 * running. Command lines are parsed into a request or an error text, and a request is encoded to
 * bytes and decoded from every shorter piece of them. The last test asks for the socket path as
 * another user, in a child process, while a folder of the expected name belongs to someone else.
 * It needs root and is skipped without it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/handover/InstanceRequest.h"
#include "core/handover/SelectedWord.h"
#include "tests/support/CaseName.h"
#include "tests/support/Process.h"
#include "tests/support/SharedFolder.h"

using namespace quillmere::handover;

namespace quillmere {
namespace {

struct CommandLineCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  std::optional<InstanceRequest> request;
  std::string error;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// Both the result and the error text are compared, since a missing request alone does not mean a
// mistake: --help gives no request and an empty error.
TEST_P(CommandLineTest, GivesTheRequestOrSaysWhatIsWrong) {
  std::vector<const char*> argv{"quillmere"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  std::string error;
  EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error), GetParam().request);
  EXPECT_EQ(error, GetParam().error);
}

using Kind = InstanceRequest::Kind;
// One byte over the limit. The table keeps only the pointer from c_str(), so the string has to
// live at namespace scope, as long as the tests do.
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
        CommandLineCase{"ReadScreenWithLookup",
                        {"--ocr", "--lookup", "জল"},
                        std::nullopt,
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
  // Starts at 0, so no bytes at all is also Partial, and ends one byte short of the whole request.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    InstanceRequest out;
    EXPECT_EQ(DecodeRequest(std::string_view(bytes).substr(0, cut), out), Decoded::Partial) << cut;
  }
  InstanceRequest out;
  ASSERT_EQ(DecodeRequest(bytes, out), Decoded::Complete);
  EXPECT_EQ(out, request);
  // A byte too many is Bad rather than ignored, and so is a wrong beginning, even when it is so
  // short that more could still follow.
  EXPECT_EQ(DecodeRequest(bytes + "x", out), Decoded::Bad);
  EXPECT_EQ(DecodeRequest("QMX", out), Decoded::Bad);
}

// Without a runtime folder, copies meet in a private folder in /tmp; another
// user who made that folder's name first does not keep them apart.
TEST(Request, AFolderAnotherUserTookInTmpIsPassedOver) {
  if (!testing::IsRoot()) GTEST_SKIP() << "being two other users needs root";
  // The name carries the number of the user the child turns into, because that is the folder
  // InstanceSocketPath tries first for them.
  const std::string taken = "/tmp/quillmere-" + std::to_string(testing::kMember);
  std::filesystem::remove_all(taken);
  ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
  ASSERT_EQ(::chown(taken.c_str(), testing::kOwner, testing::kGroup), 0);
  int first[2];
  ASSERT_EQ(::pipe(first), 0);
  // The change of user happens in a child, so this process stays root and can remove both folders
  // afterwards. Each exit code names the step that failed, and 0 means the path was written to the
  // pipe.
  EXPECT_EQ(testing::InChild([&] {
              ::unsetenv("XDG_RUNTIME_DIR");
              if (!testing::BecomeMember()) return 4;
              // Asked twice because the second call finds the folder the first one made: two
              // copies of one user must arrive at the same path.
              const std::string a = InstanceSocketPath("/tmp"), b = InstanceSocketPath("/tmp");
              if (a.empty() || a != b) return 5;
              // The slash is needed, since the folder that should be used, "-1" added to the taken
              // name, begins with that name too.
              if (a.starts_with(taken + "/")) return 6;  // inside the other user's folder
              return ::write(first[1], a.data(), a.size()) == static_cast<ssize_t>(a.size()) ? 0 : 7;
            }),
            0);
  ::close(first[1]);
  char path[512] = {};
  // This process has closed its own writing end, so if the child failed before writing, the read
  // returns 0 instead of waiting forever. Reading one byte less than the zeroed buffer holds keeps
  // the path terminated.
  EXPECT_GT(::read(first[0], path, sizeof path - 1), 0);
  ::close(first[0]);
  const std::string folder = std::filesystem::path(path).parent_path().string();
  EXPECT_EQ(folder, taken + "-1");
  struct stat st {};
  EXPECT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, testing::kMember);
  // The mask takes away the file type and keeps the permission bits with the set-id and sticky
  // bits, so the folder must be open to its owner and nobody else.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::filesystem::remove_all(taken);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillmere
