// The transcript scanner: which lines become turns, how files are walked and
// read incrementally, and how repeated turns merge.
#include "core/claude/LocalActivityScanner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/claude/TranscriptFiles.h"
#include "core/engine/ActivitySummary.h"
#include "core/engine/EngineConstants.h"
#include "core/support/Time.h"
#include "support/OddFiles.h"
#include "support/TestSupport.h"

namespace ovel {

// gtest uses a PrintTo overload found next to the type to print values in failure messages; this
// one prints the time, model, quoted cwd and the five counts in the order input, output,
// cacheRead, cacheWrite5m, cacheWrite1h, which is also the brace order used for TokenCounts
// throughout the tests.
static void PrintTo(const ActivityEvent& event, std::ostream* out) {
  const TokenCounts& t = event.tokens;
  *out << isoString(event.timestamp) << " " << event.model << " '" << event.cwd << "' {" << std::to_string(t.input)
       << "," << std::to_string(t.output) << "," << std::to_string(t.cacheRead) << "," << std::to_string(t.cacheWrite5m)
       << "," << std::to_string(t.cacheWrite1h) << "}";
}

// Each event is printed in summary order and followed by "; ", so a failed comparison of two
// summaries shows both event lists side by side.
static void PrintTo(const ActivitySummary& summary, std::ostream* out) {
  for (const ActivityEvent& event : summary.events()) {
    PrintTo(event, out);
    *out << "; ";
  }
}

namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Test dates are literals, and value() takes the parsed date with no fallback, so a date the
// parser rejects cannot quietly become some default date.
Date at(const char* iso) { return parseIsoDate(iso).value(); }

// Shaped like a Claude Code 2.x assistant line: the message (model first,
// then content, then usage) and the turn's ids, type and time at the end.
const std::string kBaseLine =
    R"({"parentUuid":"9f1c","isSidechain":false,"userType":"external","cwd":"/home/ada/shop","sessionId":"5e0a",)"
    R"("version":"2.1.50","gitBranch":"main","message":{"model":"claude-sonnet-4-6","id":"msg_A","type":"message",)"
    R"("role":"assistant","content":[{"type":"text","text":"Reading the cart module first."}],"stop_reason":null,)"
    R"("usage":{"input_tokens":4,"cache_creation_input_tokens":900,"cache_read_input_tokens":12000,)"
    R"("output_tokens":35,"service_tier":"standard"}},"requestId":"req_A","type":"assistant","uuid":"77b2",)"
    R"("timestamp":"2025-06-01T09:30:12.345Z"})";

// The line cases treat 2025-05-26T00:00:00.000Z as exactly kCutoff and one millisecond earlier as
// too old, so they assume a look-back of seven days before kNow.
const Date kNow = at("2025-06-02T00:00:00Z");
const Date kCutoff = addSeconds(kNow, -kActivityLookBack);

// This is the event the scanner must build from kBaseLine. The 345 ms fraction is added as seconds
// to the whole-second date, and the plain cache_creation_input_tokens (900) lands in the
// five-minute slot because the line carries no lifetime split.
ActivityEvent baseEvent() {
  return {dateFromSeconds1970(secondsSince1970(at("2025-06-01T09:30:12Z")) + 0.345),
          "claude-sonnet-4-6",
          "/home/ada/shop",
          {4, 35, 12000, 900, 0}};
}

// The base line with one piece of text replaced (it must occur in the line).
std::string baseLineWith(const std::string& from, const std::string& to) {
  // Only the first occurrence of `from` is replaced.
  std::string line = kBaseLine;
  auto position = line.find(from);
  // A `from` that no longer occurs fails loudly, so an edited base line cannot turn a case into a
  // silent test of the unchanged line.
  if (position == std::string::npos) throw std::logic_error("not in the base line: " + from);
  return line.replace(position, from.size(), to);
}

// The base line without one of its pieces.
std::string baseLineWithout(std::initializer_list<std::string> pieces) {
  std::string line = kBaseLine;
  // Every piece carries its trailing comma (see kMessageId), so erasing it leaves well-formed
  // JSON.
  for (const auto& piece : pieces) line = line.erase(line.find(piece), piece.size());
  return line;
}

// The trailing commas let these keys be cut from the base line without breaking the object;
// without both ids a line is keyless and is never merged with another.
const std::string kMessageId = R"("id":"msg_A",)";
const std::string kRequestId = R"("requestId":"req_A",)";

// A line keyed by `id` (message id and request id), with `output` tokens.
std::string turn(const std::string& id, std::int64_t output, const char* timestamp = "2025-06-01T09:30:12.345Z",
                 const std::string& cwd = "/home/ada/shop") {
  // The output count changes first, then each id, the time and the cwd. Each replacement uses the
  // length of the base text it replaces: 5 for "msg_A" and "req_A", 24 for the timestamp, 14 for
  // the cwd. For example, turn("b", 2) gives a line keyed msg_b/req_b with 2 output tokens,
  // distinct from every other key.
  std::string line = baseLineWith(R"("output_tokens":35)", R"("output_tokens":)" + std::to_string(output));
  line = line.replace(line.find("msg_A"), 5, "msg_" + id).replace(line.find("req_A"), 5, "req_" + id);
  line = line.replace(line.find("2025-06-01T09:30:12.345Z"), 24, timestamp);
  return line.replace(line.find("/home/ada/shop"), 14, cwd);
}

// The tests tell events apart by their output count, since each test gives its turns distinct
// outputs.
std::int64_t outputOf(const ActivityEvent& event) { return event.tokens.output; }

std::vector<std::int64_t> outputs(const std::vector<ActivityEvent>& events) {
  std::vector<std::int64_t> result;
  for (const auto& event : events) result.push_back(outputOf(event));
  return result;
}

// Members are initialised in declaration order: temp, then root under it, then the scanner on
// root. The root folder is not created here, which the missing-root test relies on. One scanner
// serves the whole test, so cursors and merged turns carry over between its scan() calls.
class ScannerTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& relative) const { return root / relative; }

  // The file is truncated and written in binary mode so "\n" reaches the file as one byte, which
  // the byte-count checks below depend on.
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories(file(relative).parent_path());
    std::ofstream(file(relative), std::ios::binary | std::ios::trunc) << text;
  }
  // Unlike write, append creates no folders, so it is only used on files that already exist.
  void append(const std::string& relative, const std::string& text) {
    std::ofstream(file(relative), std::ios::binary | std::ios::app) << text;
  }
  // Date converts to a system_clock time point and then to file_clock, so a test can put a file's
  // modification time exactly at or one second before the cutoff.
  void setModified(const std::string& relative, Date date) {
    auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(date);
    fs::last_write_time(file(relative), std::chrono::file_clock::from_sys(system));
  }

  std::vector<ActivityEvent> scan(Date now = kNow) { return scanner.scan(now); }

  // TempDir removes its folder when the test ends, taking root and every file written under it
  // along with it.
  TempDir temp;
  fs::path root = temp / "projects";
  LocalActivityScanner scanner{root, kActivityLookBack};
};

// ---- Line cases ---------------------------------------------------------------

struct LineCase {
  // `what` names the case in failure messages. An empty `from` means the base line unchanged, and
  // an empty `expected` means the line must yield no event.
  const char* what;
  std::string from, to;
  std::optional<ActivityEvent> expected;
};

// Each helper starts from baseEvent and changes one field, so each table row states only how its
// line differs.
std::optional<ActivityEvent> skipped() { return std::nullopt; }
std::optional<ActivityEvent> withTokens(TokenCounts tokens) {
  auto event = baseEvent();
  event.tokens = tokens;
  return event;
}
std::optional<ActivityEvent> withModel(const char* model) {
  auto event = baseEvent();
  event.model = model;
  return event;
}
std::optional<ActivityEvent> withCwd(const char* cwd) {
  auto event = baseEvent();
  event.cwd = cwd;
  return event;
}
std::optional<ActivityEvent> withTime(Date timestamp) {
  auto event = baseEvent();
  event.timestamp = timestamp;
  return event;
}

// These fragments include their trailing comma or quotes so that a case can replace or drop one
// key and its value as a unit.
const std::string kOutput = R"("output_tokens":35,)";
const std::string kTimestamp = R"("2025-06-01T09:30:12.345Z")";
const std::string kModel = R"("model":"claude-sonnet-4-6",)";
const std::string kInput = R"("input_tokens":4,)";

// Each case swaps the first occurrence of `from` for `to` in the base line and gives the one event
// expected, or none.
std::vector<LineCase> lineCases() {
  // Worked rows: "1h split only" inserts a split after output_tokens and expects
  // {4,35,12000,0,700}, because a split replaces the plain 900 total outright rather than adding
  // to it. "counts whose sum overflows" sets input to the int64 maximum, so adding 35, 12000 and
  // 900 overflows and the line is dropped. "exactly at the cutoff" shows the cutoff is inclusive.
  return {
      {"the base line", "", "", baseEvent()},
      // Cache writes: a lifetime split wins over the plain total.
      {"1h split only", kOutput, kOutput + R"("cache_creation":{"ephemeral_1h_input_tokens":700},)",
       withTokens({4, 35, 12000, 0, 700})},
      {"5m split only", kOutput, kOutput + R"("cache_creation":{"ephemeral_5m_input_tokens":5},)",
       withTokens({4, 35, 12000, 5, 0})},
      {"both splits", kOutput,
       kOutput + R"("cache_creation":{"ephemeral_5m_input_tokens":5,"ephemeral_1h_input_tokens":7},)",
       withTokens({4, 35, 12000, 5, 7})},
      {"empty split", kOutput, kOutput + R"("cache_creation":{},)", withTokens({4, 35, 12000, 900, 0})},
      {"split of nulls", kOutput, kOutput + R"("cache_creation":{"ephemeral_1h_input_tokens":null},)",
       withTokens({4, 35, 12000, 900, 0})},
      {"split holding other keys only", kOutput, kOutput + R"("cache_creation":{"ephemeral_2h":3},)",
       withTokens({4, 35, 12000, 900, 0})},
      {"no cache writes at all", R"("cache_creation_input_tokens":900,)", "", withTokens({4, 35, 12000, 0, 0})},
      {"split not an object", kOutput, kOutput + R"("cache_creation":5,)", skipped()},
      {"split count as text", kOutput, kOutput + R"("cache_creation":{"ephemeral_1h_input_tokens":"7"},)", skipped()},
      // Timestamps: internet date-time with fractional seconds only.
      {"no fractional seconds", kTimestamp, R"("2025-06-01T09:30:12Z")", skipped()},
      {"offset with colon", kTimestamp, R"("2025-06-01T11:30:12.345+02:00")", baseEvent()},
      {"negative offset", kTimestamp, R"("2025-06-01T04:00:12.345-05:30")", baseEvent()},
      {"offset without colon", kTimestamp, R"("2025-06-01T11:30:12.345+0200")", skipped()},
      {"no zone", kTimestamp, R"("2025-06-01T09:30:12.345")", skipped()},
      {"lower-case zone", kTimestamp, R"("2025-06-01T09:30:12.345z")", skipped()},
      {"blank for T", kTimestamp, R"("2025-06-01 09:30:12.345Z")", skipped()},
      {"empty fraction", kTimestamp, R"("2025-06-01T09:30:12.Z")", skipped()},
      {"one fractional digit", kTimestamp, R"("2025-06-01T09:30:12.5Z")",
       withTime(dateFromSeconds1970(secondsSince1970(at("2025-06-01T09:30:12Z")) + 0.5))},
      {"microseconds", kTimestamp, R"("2025-06-01T09:30:12.345678Z")",
       withTime(dateFromSeconds1970(secondsSince1970(at("2025-06-01T09:30:12Z")) + 0.345678))},
      {"no such day", kTimestamp, R"("2025-02-30T09:30:12.345Z")", skipped()},
      {"hour 24", kTimestamp, R"("2025-06-01T24:30:12.345Z")", skipped()},
      {"timestamp a number", kTimestamp, "1748770212", skipped()},
      {"timestamp null", kTimestamp, "null", skipped()},
      {"before the cutoff", kTimestamp, R"("2025-05-25T23:59:59.999Z")", skipped()},
      {"exactly at the cutoff", kTimestamp, R"("2025-05-26T00:00:00.000Z")", withTime(kCutoff)},
      // Model.
      {"synthetic model", kModel, R"("model":"<synthetic>",)", skipped()},
      {"no model", kModel, "", withModel("unknown")},
      {"null model", kModel, R"("model":null,)", withModel("unknown")},
      {"model a number", kModel, R"("model":7,)", skipped()},
      // The prefilter looks for exact bytes; the decoder would accept these.
      {"blank after the type colon", R"("type":"assistant")", R"("type": "assistant")", skipped()},
      {"escaped type value", R"("type":"assistant")", R"("type":"\u0061ssistant")", skipped()},
      {"escaped usage key", R"("usage":)", R"("us\u0061ge":)", skipped()},
      {"marker nested, top-level type user", R"("type":"assistant","uuid")",
       R"("type":"user","meta":{"type":"assistant"},"uuid")", skipped()},
      {"marker only inside a string", R"("type":"assistant","uuid")",
       R"("type":"user","note":"\"type\":\"assistant\"","uuid")", skipped()},
      // Token counts: whole numbers that fit, never negative.
      {"count as text", kInput, R"("input_tokens":"4",)", skipped()},
      {"count with a fraction", kInput, R"("input_tokens":4.5,)", skipped()},
      {"integral count written as a decimal", kInput, R"("input_tokens":4.0,)", baseEvent()},
      {"integral count with exponent", kInput, R"("input_tokens":4e1,)", withTokens({40, 35, 12000, 900, 0})},
      {"negative count", kInput, R"("input_tokens":-4,)", skipped()},
      {"count beyond int64", kInput, R"("input_tokens":9223372036854775808,)", skipped()},
      {"count far below int64", kInput, R"("input_tokens":-66666666666666666664.1,)", skipped()},
      {"integral count far below int64", kInput, R"("input_tokens":-1e30,)", skipped()},
      {"count a boolean", kInput, R"("input_tokens":true,)", skipped()},
      {"null count", kInput, R"("input_tokens":null,)", withTokens({0, 35, 12000, 900, 0})},
      {"counts whose sum overflows", kInput, R"("input_tokens":9223372036854775807,)", skipped()},
      {"all counts zero",
       R"("input_tokens":4,"cache_creation_input_tokens":900,"cache_read_input_tokens":12000,)"
       R"("output_tokens":35,)",
       R"("input_tokens":0,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":0,)", skipped()},
      // Structure and the other keys.
      {"no usage", R"("usage":{)", R"("usage_":{)", skipped()},
      {"usage not an object", R"("usage":{"input_tokens":4,)", R"("usage":[4],"x":{)", skipped()},
      {"message an array", R"("message":{"model")", R"("message":[],"m":{"model")", skipped()},
      {"cwd a number", R"("cwd":"/home/ada/shop")", R"("cwd":5)", skipped()},
      {"no cwd", R"("cwd":"/home/ada/shop",)", "", withCwd("")},
      {"null cwd", R"("cwd":"/home/ada/shop")", R"("cwd":null)", withCwd("")},
      {"request id a number", R"("requestId":"req_A")", R"("requestId":12)", skipped()},
      {"message id a number", R"("id":"msg_A")", R"("id":12)", skipped()},
      {"not a whole object", R"("timestamp":"2025-06-01T09:30:12.345Z"})", R"("timestamp":"2025-06-01T09:30:12.345Z")",
       skipped()},
      {"text after the object", R"(.345Z"})", R"(.345Z"} x)", skipped()},
      {"NUL after the object", R"(.345Z"})", std::string(R"(.345Z"})") + '\0' + "garbage", skipped()},
      {"invalid UTF-8", "Reading the cart", "Reading \xC3\x28 cart", skipped()},
  };
}

// Every case gets its own folder and scanner. All lines share the msg_A/req_A key, so within one
// scanner a later case would merge into an earlier one instead of being judged alone.
TEST(ScannerLineTest, EachLineCase) {
  for (const auto& c : lineCases()) {
    TempDir temp;
    LocalActivityScanner scanner(temp.path(), kActivityLookBack);
    // The line ends with a line feed because an unfinished last line is not read yet.
    std::ofstream(temp / "t.jsonl", std::ios::binary)
        << (c.from.empty() ? kBaseLine : baseLineWith(c.from, c.to)) << "\n";
    auto events = scanner.scan(kNow);
    // A skipped case must leave the scan empty.
    if (!c.expected) {
      EXPECT_TRUE(events.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0], *c.expected) << c.what;
  }
}

// ---- Files: walk, cursors, complete lines -------------------------------------

TEST_F(ScannerTest, MissingOrUnusableRootGivesNothing) {
  // The fixture's root was never made, so the scanner has no folder to walk.
  EXPECT_TRUE(scan().empty());
  // A root that is a regular file holding a valid turn gives nothing either.
  std::ofstream(temp / "projects-file") << turn("a", 1) << "\n";
  LocalActivityScanner onFile(temp / "projects-file", kActivityLookBack);
  EXPECT_TRUE(onFile.scan(kNow).empty());
}

// Only outputs 1 and 2 count: a .jsonl file at any depth, subagent folders included. Hidden
// folders and files, an upper-case extension, other suffixes, a bare "jsonl" name, a folder named
// .jsonl, and links to a file or folder outside the root are all passed over.
TEST_F(ScannerTest, ReadsOnlyVisibleJsonlFilesAtAnyDepth) {
  write("p/q/r/deep.jsonl", turn("deep", 1) + "\n");
  write("p/session/subagents/agent-1.jsonl", turn("agent", 2) + "\n");
  write(".hidden/a.jsonl", turn("hiddenFolder", 3) + "\n");
  write("p/.a.jsonl", turn("hiddenFile", 4) + "\n");
  write("p/a.JSONL", turn("capitals", 5) + "\n");
  write("p/a.jsonl.bak", turn("backup", 6) + "\n");
  write("p/jsonl", turn("bareName", 7) + "\n");
  write("p/dir.jsonl/inside.txt", turn("folderNamedJsonl", 8) + "\n");
  fs::create_directories(temp / "outside");
  std::ofstream(temp / "outside" / "target.jsonl") << turn("target", 9) << "\n";
  fs::create_symlink(temp / "outside" / "target.jsonl", file("p/link.jsonl"));
  fs::create_directory_symlink(temp / "outside", file("p/linkedFolder"));
  auto events = scan();
  // The test does not fix the walk order, so events are sorted by output before comparing.
  std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return outputOf(a) < outputOf(b); });
  EXPECT_EQ(outputs(events), (std::vector<std::int64_t>{1, 2}));
}

// A chain of folders `depth` deep under `top` (named "d"), built through
// descriptors because its path outgrows PATH_MAX; `files` maps a folder's
// depth (top is 1) to the text of a transcript put in it.
void makeFolderChain(const fs::path& top, int depth, const std::map<int, std::string>& files) {
  // Each folder is made and opened relative to its parent's descriptor (mkdirat/openat), so no
  // call is given a full path, which would outgrow PATH_MAX thousands of levels down.
  fs::create_directories(top);
  // `folder` is the one descriptor held open for the current level.
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (int level = 1; level <= depth; ++level) {
    if (auto text = files.find(level); text != files.end()) {
      // A transcript is written at each level listed in `files`, as t.jsonl beside the child "d".
      int fd = ::openat(folder, "t.jsonl", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, text->second.data(), text->second.size()), static_cast<ssize_t>(text->second.size()));
      ::close(fd);
    }
    // The loop stops before making a child at the last level, so the chain is exactly `depth`
    // folders deep.
    if (level == depth) break;
    ASSERT_EQ(::mkdirat(folder, "d", 0700), 0);
    int child = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    // ASSERT in a void helper only returns from the helper, so the caller checks HasFatalFailure
    // afterwards.
    ASSERT_GE(child, 0);
    folder = child;
  }
  ::close(folder);
}

// Takes a chain apart from the top, one folder at a time, when it goes: a
// recursive removal would meet the depth the scanner must survive.
class FolderChainRemover {
 public:
  explicit FolderChainRemover(fs::path top) : top_(std::move(top)) {}
  // Each pass removes the top's file, moves its child "d" up beside it as "lifted", removes the
  // now empty top, and renames "lifted" into its place. The chain loses one level per pass, and
  // every path used stays a few components long. For example, a chain of 3 takes three passes.
  ~FolderChainRemover() {
    std::error_code error;
    fs::path lifted = top_.parent_path() / "lifted";
    // The loop ends when the top is gone or any step fails, so a failure cannot leave it spinning.
    while (!error && fs::exists(top_, error)) {
      fs::remove(top_ / "t.jsonl", error);
      bool deeper = fs::exists(top_ / "d", error);
      if (deeper) fs::rename(top_ / "d", lifted, error);
      fs::remove(top_, error);
      if (deeper && !error) fs::rename(lifted, top_, error);
    }
  }
  FolderChainRemover(const FolderChainRemover&) = delete;
  FolderChainRemover& operator=(const FolderChainRemover&) = delete;

 private:
  fs::path top_;
};

// The descriptor limit under which this process can open `count` more.
rlim_t limitForMoreDescriptors(int count) {
  // Descriptor numbers are probed upward from 0, and fcntl(F_GETFD) failing marks a free number.
  // For example, with 0, 1, 2 and 5 open and count 4, the free numbers are 3, 4, 6 and 7, and the
  // limit returned is 8, which allows exactly those four.
  int limit = 0;
  for (int free = 0; free < count; ++limit)
    if (::fcntl(limit, F_GETFD) == -1) ++free;
  return static_cast<rlim_t>(limit);
}

// Lowers the soft limit on open descriptors for its lifetime.
class DescriptorLimit {
 public:
  // Only the soft limit is lowered and the hard limit is left as it was, which is what lets the
  // destructor raise it back to the saved value.
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// A chain of 20 000 folders beside a normal transcript: the walk ends, reads
// the transcript beside it and the one 30 folders down, passes over what
// lies deeper (saying so once), and needs a handful of descriptors for it.
// The chain's folders are made on tmpfs where there is one: on a busy disk
// their metadata writes can take a minute.
TEST(ScannerDepthTest, ADeepFolderChainIsWalkedWithFewDescriptorsAndNoDeeperThanTheLimit) {
  // The TMPDIR change is made before the TempDir below is created, so that TempDir can pick it up.
  std::optional<ScopedEnv> onTmpfs;
  if (::access("/dev/shm", W_OK) == 0) onTmpfs.emplace("TMPDIR", "/dev/shm");
  TempDir temp;
  const fs::path root = temp / "projects";
  LocalActivityScanner scanner(root, kActivityLookBack);
  fs::create_directories(root / "p");
  test::writeText(root / "p" / "beside.jsonl", turn("beside", 1) + "\n");
  const fs::path chain = root / "chain";
  // The remover is declared after `temp`, so it is destroyed first and takes the chain apart
  // before TempDir removes the rest. Being made before the chain, it also cleans up a chain left
  // half built.
  FolderChainRemover remover(chain);
  // The transcript at depth 30 must be read and the one at depth 40 must not, which places the
  // depth limit between the two.
  makeFolderChain(chain, 20000, {{30, turn("shallow", 2) + "\n"}, {40, turn("tooDeep", 3) + "\n"}});
  if (HasFatalFailure()) return;
  std::string deepest = chain.string();
  // `deepest` is the chain top followed by kMaxTranscriptFolderDepth "/d" components: the one
  // folder the scan must report as too deep.
  for (std::size_t level = 1; level <= kMaxTranscriptFolderDepth; ++level) deepest += "/d";

  // With the soft limit lowered, the scan may open at most four descriptors beyond those already
  // open. The inner scope restores the limit before the checks run.
  constexpr int kHandful = 4;
  LocalActivityScanner::Report report;
  {
    DescriptorLimit limit(limitForMoreDescriptors(kHandful));
    test::returnsPromptly(
        root, [&] { report = scanner.scanReporting(kNow); }, "the scan");
  }
  auto events = report.summary.events();
  std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return outputOf(a) < outputOf(b); });
  EXPECT_EQ(outputs(events), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(report.failures, std::vector<std::string>{});
  EXPECT_EQ(report.foldersTooDeep, std::vector<std::string>{deepest});
  // A second scan repeats no report for a folder already reported.
  EXPECT_EQ(scanner.scanReporting(kNow).foldersTooDeep, std::vector<std::string>{}) << "told once";
}

// The stop callback is asked before each file. It says no the first time and yes the second, so
// exactly one file is read and it is asked twice.
TEST_F(ScannerTest, StopsAtTheNextFileOnceAsked) {
  for (int i = 1; i <= 3; ++i) write("p/s" + std::to_string(i) + ".jsonl", turn(std::to_string(i), i) + "\n");
  int asked = 0;
  auto events = scanner.scan(kNow, [&asked] { return ++asked > 1; });
  EXPECT_EQ(events.size(), 1u) << "one file read before the stop";
  EXPECT_EQ(asked, 2);
  // What was not read waits for the next scan.
  EXPECT_EQ(scan().size(), 3u);
}

// The turns in both files lie within the look-back, so what excludes the old file is its
// modification time, one second before the cutoff. A time exactly at the cutoff is still read.
TEST_F(ScannerTest, SkipsFilesModifiedBeforeTheCutoff) {
  write("p/old.jsonl", turn("old", 1) + "\n");
  write("p/recent.jsonl", turn("recent", 2) + "\n");
  setModified("p/old.jsonl", addSeconds(kCutoff, -1));
  setModified("p/recent.jsonl", kCutoff);
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{2}));
}

// A scanner that runs for months keeps cursors only for what is still there.
TEST_F(ScannerTest, ForgetsTheCursorsOfTranscriptsTheWalkNoLongerFinds) {
  // Four files in two folders give four cursors, and the steps below apply one after another.
  write("p/a.jsonl", turn("a", 1, "2025-06-01T09:00:00.000Z") + "\n");
  write("p/b.jsonl", turn("b", 2, "2025-06-01T09:01:00.000Z") + "\n");
  write("q/c.jsonl", turn("c", 3, "2025-06-01T09:02:00.000Z") + "\n");
  write("q/d.jsonl", turn("d", 4, "2025-06-01T09:03:00.000Z") + "\n");
  const std::vector<std::int64_t> all{1, 2, 3, 4};
  EXPECT_EQ(outputs(scan()), all);
  // `cursors` is the count expected after each step, and the steps compound. Deleting a.jsonl
  // leaves 3; deleting q takes c and d, leaving 1; moving b.jsonl's time past the cutoff leaves 0;
  // rewriting c.jsonl brings 1 back.
  const struct {
    const char* step;
    std::function<void()> change;
    std::size_t cursors;
  } steps[] = {
      {"nothing changed", [] {}, 4},
      {"a file deleted", [&] { fs::remove(file("p/a.jsonl")); }, 3},
      {"a folder deleted", [&] { fs::remove_all(root / "q"); }, 1},
      {"a file past the look-back", [&] { setModified("p/b.jsonl", addSeconds(kCutoff, -1)); }, 0},
      // Back again: read from its start, each turn still kept once.
      {"a file back", [&] { write("q/c.jsonl", turn("c", 3, "2025-06-01T09:02:00.000Z") + "\n"); }, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.change();
    // Events already read outlive their files, and the re-read copy of c merges with the kept one
    // under the same key, so the list stays 1, 2, 3, 4.
    EXPECT_EQ(outputs(scan()), all);  // turns already read stay for their look-back
    EXPECT_EQ(scanner.readFigures().cursors, step.cursors);
  }
}

TEST_F(ScannerTest, UnfinishedLastLineWaitsForItsLineFeed) {
  // The first 100 bytes of the second turn are written with no line feed, so only turn a is
  // complete.
  std::string second = turn("b", 2, "2025-06-01T10:00:00.000Z");
  write("p/s.jsonl", turn("a", 1) + "\n" + second.substr(0, 100));
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  // Even with all of its bytes present, the line waits for its line feed.
  append("p/s.jsonl", second.substr(100));
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  append("p/s.jsonl", "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ScannerTest, ReadsOnlyWhatWasAppended) {
  write("p/s.jsonl", turn("a", 1) + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  // The appended user line carries no usage and gives no event; only turn b is new.
  append("p/s.jsonl", R"({"type":"user","message":{"content":"ok"}})"
                      "\n" +
                          turn("b", 2, "2025-06-01T10:00:00.000Z") + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ScannerTest, TruncatedFileIsReadAgainFromItsStart) {
  // Keyless lines show every re-read: they are never merged.
  std::string keyless = baseLineWithout({kMessageId, kRequestId});
  write("p/s.jsonl", turn("a", 1) + "\n" + turn("b", 2) + "\n");
  EXPECT_EQ(scan().size(), 2u);
  write("p/s.jsonl", keyless + "\n");
  // The rewritten file is shorter than what was read before, which is how the scanner can tell the
  // file was truncated.
  ASSERT_LT(fs::file_size(file("p/s.jsonl")), (turn("a", 1) + turn("b", 2)).size());
  // Read again from its start: two kept turns plus the keyless line make 3.
  EXPECT_EQ(scan().size(), 3u);
  fs::resize_file(file("p/s.jsonl"), 0);
  // The empty file adds nothing, but this scan sees size 0 before the append brings the file back
  // to a length already read; the expected 4 below shows the appended line is then read.
  EXPECT_EQ(scan().size(), 3u);
  append("p/s.jsonl", keyless + "\n");
  EXPECT_EQ(scan().size(), 4u);
}

// A file renamed over a transcript is another file, even when it is at
// least as long as what was read and newer: it is read from its start.
TEST_F(ScannerTest, AnotherFileUnderTheNameIsReadFromItsStart) {
  // The replacing file is longer and newer than what was read, so size and time alone do not show
  // the change. If reading went on from the old offset, turns 3 and 4 would be missed.
  write("p/s.jsonl", turn("a", 1, "2025-06-01T09:00:00.000Z") + "\n" + turn("b", 2, "2025-06-01T09:01:00.000Z") + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
  write("p/s.jsonl.new", turn("c", 3, "2025-06-01T09:02:00.000Z") + "\n" + turn("d", 4, "2025-06-01T09:03:00.000Z") +
                             "\n" + turn("e", 5, "2025-06-01T09:04:00.000Z") + "\n");
  fs::rename(file("p/s.jsonl.new"), file("p/s.jsonl"));
  setModified("p/s.jsonl", at("2025-06-01T10:00:00Z"));
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

// What cannot be read is reported once, as "path: reason", and again only
// after it has been read or has failed otherwise.
TEST_F(ScannerTest, AFileThatCannotBeReadIsReportedOncePerChange) {
  const std::string path = file("p/s.jsonl").string();
  // The failures list is taken from a fresh scanReporting call each time.
  auto failures = [this] { return scanner.scanReporting(kNow).failures; };
  auto putFifo = [&] {
    fs::remove(path);
    fs::create_directories(file("p"));
    // A FIFO under a .jsonl name is found by the walk but is not a regular file.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  };
  putFifo();
  EXPECT_EQ(failures(), std::vector<std::string>{path + ": Not a regular file"});
  EXPECT_EQ(failures(), std::vector<std::string>{}) << "told once";
  fs::remove(path);
  // Reading the file successfully clears the earlier report, so the same failure can be told again
  // later.
  write("p/s.jsonl", turn("a", 1) + "\n");
  LocalActivityScanner::Report report = scanner.scanReporting(kNow);
  EXPECT_EQ(report.failures, std::vector<std::string>{});
  EXPECT_EQ(outputs(report.summary.events()), (std::vector<std::int64_t>{1}));
  putFifo();
  EXPECT_EQ(failures(), std::vector<std::string>{path + ": Not a regular file"}) << "told again once it had read";
  // Permissions do not stop root, so the permission case runs only for other users.
  if (::geteuid() != 0) {  // root reads it all the same
    fs::remove(path);
    write("p/s.jsonl", turn("b", 2) + "\n");
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(failures(), std::vector<std::string>{path + ": Permission denied"});
    EXPECT_EQ(failures(), std::vector<std::string>{});
  }
}

TEST_F(ScannerTest, ReadsALineLongerThanOneChunk) {
  // The padding is 5 MiB. The line keeps the base output of 35, which proves it was read whole
  // across chunks.
  std::string padding(5 << 20, 'z');  // more than one read
  std::string longLine = baseLineWith("Reading the cart module first.", padding);
  write("p/s.jsonl", turn("a", 1) + "\n" + longLine + "\n" + turn("c", 3) + "\n");
  auto events = scan();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(outputs(events), (std::vector<std::int64_t>{1, 35, 3}));
}

TEST_F(ScannerTest, PassesOverALineLongerThanTheLimit) {
  // With 64-byte chunks and a 1024-byte line limit, the 4000-byte padded line is over the limit.
  LocalActivityScanner limited(root, kActivityLookBack, {.chunkBytes = 64, .maxLineBytes = 1024});
  std::string tooLong = baseLineWith("Reading the cart module first.", std::string(4000, 'z'));
  // Only the first 3000 bytes of the long line are written, so it is still unfinished at the first
  // scan.
  write("p/s.jsonl", turn("a", 1) + "\n" + tooLong.substr(0, 3000));
  EXPECT_EQ(outputs(limited.scan(kNow)), (std::vector<std::int64_t>{1}));
  append("p/s.jsonl", tooLong.substr(3000) + "\n" + turn("c", 3) + "\n");
  // The long line (output 35) is passed over, while turns on either side of it are kept.
  EXPECT_EQ(outputs(limited.scan(kNow)), (std::vector<std::int64_t>{1, 3}));
}

// A last line of 100 MB without its line feed: read once, never held
// whole, and the file costs no read while it stays as it is.
TEST_F(ScannerTest, LongUnfinishedLastLineIsReadOnceAndNeverHeld) {
  constexpr std::uint64_t kLineBytes = 100'000'000;
  const TranscriptReadLimits limits;  // the scanner's own
  write("p/s.jsonl", turn("a", 1) + "\n");
  const std::uint64_t lineStart = fs::file_size(file("p/s.jsonl"));
  // Extending the file fills the new 100 MB with zero bytes and no line feed.
  fs::resize_file(file("p/s.jsonl"), lineStart + kLineBytes);
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  const auto first = scanner.readFigures();
  // Every byte is read once, but the buffer stays within one line limit plus one chunk.
  EXPECT_EQ(first.bytesRead, lineStart + kLineBytes);
  EXPECT_LE(first.largestBuffer, limits.maxLineBytes + limits.chunkBytes);
  EXPECT_LT(first.largestBuffer, kLineBytes) << "the line was held whole";

  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  // An unchanged file costs no bytes read.
  EXPECT_EQ(scanner.readFigures().bytesRead, first.bytesRead) << "an unchanged file was read again";

  // Growing, the line is looked past from where the last read ended.
  append("p/s.jsonl", std::string(1000, 'z'));
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  // Only the 1000 new bytes are read, not the 100 MB again.
  EXPECT_EQ(scanner.readFigures().bytesRead, first.bytesRead + 1000);
  std::string rest = "\n" + turn("b", 2) + "\n";
  append("p/s.jsonl", rest);
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(scanner.readFigures().bytesRead, first.bytesRead + 1000 + rest.size());
}

TEST_F(ScannerTest, UnchangedFileWithAnUnfinishedLineIsNotReadAgain) {
  std::string second = turn("b", 2);
  // `second` is cut after 100 bytes, leaving an unfinished line that stays under the line limit.
  write("p/s.jsonl", turn("a", 1) + "\n" + second.substr(0, 100));
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  const std::uint64_t read = scanner.readFigures().bytesRead;
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(scanner.readFigures().bytesRead, read);
  append("p/s.jsonl", second.substr(100) + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
  // The unfinished 100 bytes are read again from the line's start along with the new bytes: 100 +
  // (second.size() - 100) + 1 = second.size() + 1.
  EXPECT_EQ(scanner.readFigures().bytesRead, read + second.size() + 1) << "the unfinished line again, and the rest";
}

// A long unfinished line that is cut short is no longer looked past: what
// follows it now starts before the old end of the read.
TEST_F(ScannerTest, CutLongLineIsReadAgainFromItsStart) {
  LocalActivityScanner limited(root, kActivityLookBack, {.chunkBytes = 64, .maxLineBytes = 1024});
  // 3000 bytes of 'z' with no line feed exceed the 1024-byte limit, so the scanner looks past them
  // instead of holding them.
  write("p/s.jsonl", turn("a", 1) + "\n" + std::string(3000, 'z'));
  EXPECT_EQ(outputs(limited.scan(kNow)), (std::vector<std::int64_t>{1}));
  // The unfinished run is cut to 100 bytes, and then a line feed and turn c follow, all ending
  // before the old read end.
  fs::resize_file(file("p/s.jsonl"), turn("a", 1).size() + 1 + 100);
  append("p/s.jsonl", "\n" + turn("c", 3) + "\n");
  // The file is now shorter than where the last read ended, which is what makes the scanner start
  // again from the line's start. There the 100 'z' bytes are a bad line, and turn c after it is
  // read.
  ASSERT_LT(fs::file_size(file("p/s.jsonl")), turn("a", 1).size() + 1 + 3000);
  EXPECT_EQ(outputs(limited.scan(kNow)), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(ScannerTest, ChunkSizeDoesNotChangeWhatIsRead) {
  std::string lines;
  for (int i = 1; i <= 12; ++i) {
    // Each user line's text has i*i*7 bytes of one letter, 7 up to 1008, so line ends fall at many
    // offsets from each chunk edge.
    std::string text(static_cast<std::size_t>(i * i * 7), 'a' + i);
    // Piecewise: GCC 12 warns falsely about a literal + string temporary.
    lines += turn(std::to_string(i), i) + "\n";
    lines += R"({"type":"user","message":{"content":")";
    lines += text;
    lines += "\"}}\n";
  }
  // The file is cut at half its length, which may fall inside a line, so the second read must
  // finish a line the first left open.
  write("p/s.jsonl", lines.substr(0, lines.size() / 2));
  // A fresh scanner each time starts with no cursor. Resizing back to half undoes the previous
  // call's append, so every chunk size sees the same two-step growth.
  auto scanInPieces = [&](TranscriptReadLimits limits) {
    LocalActivityScanner scanner(root, kActivityLookBack, limits);
    fs::resize_file(file("p/s.jsonl"), lines.size() / 2);
    scanner.scan(kNow);
    append("p/s.jsonl", lines.substr(lines.size() / 2));
    return outputs(scanner.scan(kNow));
  };
  auto expected = scanInPieces({});
  EXPECT_EQ(expected.size(), 12u);
  // Chunk sizes of 1 and 2 bytes and values around the short lines' lengths must all give the same
  // outputs as the defaults.
  for (std::size_t chunk : {1, 2, 17, 18, 19, 64, 1000})
    EXPECT_EQ(scanInPieces({.chunkBytes = chunk, .maxLineBytes = 1 << 20}), expected) << chunk;
}

// Files read side by side are taken in the order listed: which of two equal
// copies wins, the order of equal times and the order of the failures are
// those of one thread, at the first scan and after appends.
TEST_F(ScannerTest, ReadersSideBySideYieldWhatOneReaderDoes) {
  const std::string keyless = baseLineWithout({kMessageId, kRequestId});
  // 24 files spread over folders p0 to p3.
  auto name = [](int file) { return "p" + std::to_string(file % 4) + "/s" + std::to_string(file) + ".jsonl"; };
  // Each file ends in the first 50 bytes of a turn of its own, which stays unfinished until the
  // second scan.
  auto unfinished = [](int file) { return turn("open" + std::to_string(file), 7); };
  // Keys repeat across files with equal and larger totals, all at one time.
  auto writeTree = [&] {
    // Keys (file + n) % 9 recur across files with totals 1 + (file * n) % 5 at one shared time.
    // The per-file cwd shows which copy of a key won.
    for (int file = 0; file < 24; ++file) {
      std::string lines;
      for (int n = 0; n < 6; ++n)
        lines += turn(std::to_string((file + n) % 9), 1 + (file * n) % 5, "2025-06-01T09:30:12.345Z",
                      "/f" + std::to_string(file)) +
                 "\n";
      write(name(file), lines + keyless + "\n" + unfinished(file).substr(0, 50));
    }
  };
  // The FIFO is made once and gives the single failure every run must report.
  test::makeSpecialFile(file("p1/fifo.jsonl"), test::SpecialFile::fifo, 0);
  // writeTree runs again in each call, so every reader setting starts from the same tree.
  auto scanTwice = [&](TranscriptReadLimits limits) {
    writeTree();
    LocalActivityScanner scanner(root, kActivityLookBack, limits);
    std::vector<LocalActivityScanner::Report> reports{scanner.scanReporting(kNow)};
    // Files 0, 5, 10, 15 and 20 get their unfinished turn completed, plus a turn keyed "3" with
    // output 9, larger than any earlier copy of that key (at most 5).
    for (int file = 0; file < 24; file += 5)
      append(name(file), unfinished(file).substr(50) + "\n" + turn("3", 9) + "\n");
    reports.push_back(scanner.scanReporting(kNow));
    return reports;
  };
  // The run with parallelBytes at its maximum is the reference result that every parallel setting
  // must match.
  auto expected = scanTwice({.parallelBytes = UINT64_MAX});
  ASSERT_EQ(expected[0].failures.size(), 1u);
  for (auto limits :
       {TranscriptReadLimits{.parallelBytes = 0, .readers = 2}, TranscriptReadLimits{.parallelBytes = 0, .readers = 4},
        TranscriptReadLimits{.parallelBytes = 0, .readers = 64},
        TranscriptReadLimits{.chunkBytes = 64, .parallelBytes = 0, .readers = 3}}) {
    auto reports = scanTwice(limits);
    for (std::size_t scan = 0; scan < reports.size(); ++scan) {
      EXPECT_EQ(reports[scan].summary, expected[scan].summary) << limits.readers << " readers, scan " << scan;
      EXPECT_EQ(reports[scan].failures, expected[scan].failures) << limits.readers << " readers, scan " << scan;
    }
  }
}

TEST_F(ScannerTest, AStopBeforeReadersSideBySideLeavesEveryFileForTheNextScan) {
  for (int i = 1; i <= 8; ++i) write("p/s" + std::to_string(i) + ".jsonl", turn(std::to_string(i), i) + "\n");
  LocalActivityScanner parallel(root, kActivityLookBack, {.parallelBytes = 0, .readers = 4});
  // A stop that answers yes at once leaves every file unread, and no byte is read.
  EXPECT_EQ(parallel.scan(kNow, [] { return true; }).size(), 0u);
  EXPECT_EQ(parallel.readFigures().bytesRead, 0u);
  int asked = 0;
  // Stopping after the first ask still yields at least one file, and the full scan that follows
  // finds all eight turns.
  auto some = parallel.scan(kNow, [&asked] { return ++asked > 1; });
  EXPECT_GE(some.size(), 1u);
  EXPECT_EQ(parallel.scan(kNow).size(), 8u);
}

// ---- Folders remembered between scans ------------------------------------------

// A folder still for longer than the settle time is remembered, not read
// again; whatever changes in it is seen at the next scan all the same.
TEST(ScannerFolderTest, ARememberedFolderShowsEveryChangeToIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&root, const fs::path&outside)> before, change;
    std::vector<std::int64_t> outputs;
    // foldersRead counts only folders read again by the scan after the change, not by the first
    // scan.
    std::uint64_t foldersRead;  // by the scan after the change
  };
  auto text = [](const fs::path& path, const std::string& line) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << line << "\n";
  };
  // `nothing` serves as both a no-op setup and a no-op change.
  auto nothing = [](const fs::path&, const fs::path&) {};
  const Case cases[] = {
      {"nothing", nothing, nothing, {1, 2}, 0},
      {"a transcript added", nothing, [&](auto& root, auto&) { text(root / "p/c.jsonl", turn("c", 3)); }, {1, 2, 3}, 1},
      {"a hidden file renamed to a transcript",
       [&](auto& root, auto&) { text(root / "p/.c.tmp", turn("c", 3)); },
       [](auto& root, auto&) { fs::rename(root / "p/.c.tmp", root / "p/c.jsonl"); },
       {1, 2, 3},
       1},
      {"a transcript replaced by a folder holding one",
       nothing,
       [&](auto& root, auto&) {
         // The file becomes a folder of the same name, so p and the new folder are both read: 2.
         fs::remove(root / "p/a.jsonl");
         text(root / "p/a.jsonl/inner.jsonl", turn("d", 4));
       },
       {1, 2, 4},
       2},
      {"a subfolder added",
       nothing,
       [&](auto& root, auto&) { text(root / "q/sub/e.jsonl", turn("e", 5)); },
       {1, 2, 5},
       2},
      {"a folder replaced by a link",
       nothing,
       [](auto& root, auto& outside) {
         // The link that replaces q is not followed, so outside's turn (9) never appears, and b's
         // turn stays because read turns are kept.
         fs::remove_all(root / "q");
         fs::create_directory_symlink(outside, root / "q");
       },
       {1, 2},
       1},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const fs::path root = temp / "projects", outside = temp / "outside";
    text(root / "p/a.jsonl", turn("a", 1));
    text(root / "q/b.jsonl", turn("b", 2));
    text(outside / "t.jsonl", turn("t", 9));
    // A 50 ms settle time, with the 100 ms sleep before the first scan, makes every folder old
    // enough to be remembered.
    LocalActivityScanner scanner(root, kActivityLookBack, {.folderSettleSeconds = 0.05});
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    c.before(root, outside);
    settle();
    scanner.scan(kNow);
    std::uint64_t read = scanner.readFigures().foldersRead;
    EXPECT_EQ(read, 3u) << c.what << ": the root, p and q read once";
    // The change comes right before the second scan with no wait, yet it must be seen.
    c.change(root, outside);
    auto events = scanner.scan(kNow);
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return outputOf(a) < outputOf(b); });
    EXPECT_EQ(outputs(events), c.outputs) << c.what;
    EXPECT_EQ(scanner.readFigures().foldersRead - read, c.foldersRead) << c.what;
  }
}

// A folder that changed just before it was read is read again at every
// scan until it has been still for the settle time.
TEST(ScannerFolderTest, AFolderChangedJustBeforeItsReadIsReadAgain) {
  TempDir temp;
  const fs::path root = temp / "projects";
  fs::create_directories(root / "p");
  test::writeText(root / "p/a.jsonl", turn("a", 1) + "\n");
  // With a 600 s settle time, folders just made are too fresh to remember, so the root and p are
  // read again.
  LocalActivityScanner scanner(root, kActivityLookBack, {.folderSettleSeconds = 600});
  scanner.scan(kNow);
  std::uint64_t read = scanner.readFigures().foldersRead;
  scanner.scan(kNow);
  EXPECT_EQ(scanner.readFigures().foldersRead - read, 2u) << "the root and p, read again";
}

// ---- Reading while the file changes ---------------------------------------------

// Reads the one transcript under `root` from its start in chunks of 64
// bytes, calling `midway` after the first run of lines; gives the lines it
// was handed and the outcome.
std::pair<std::string, TranscriptReader::Outcome> readWhileChanging(const fs::path& root,
                                                                    const std::function<void()>& midway) {
  // Date::min() as the cutoff keeps a file from being excluded by its modification time.
  auto files = listTranscriptFiles(root, Date::min()).files;
  if (files.size() != 1) throw std::logic_error("one transcript expected");
  // The reader starts from an empty cursor ({}) and hands on complete lines in runs.
  TranscriptReader reader({.chunkBytes = 64, .maxLineBytes = 1 << 20});
  std::string handed;
  auto outcome = reader.readCompleteLines(files[0], {}, [&](std::string_view lines) {
    // `midway` runs before the first run of lines is added, so the change happens while the rest
    // of the file is unread.
    if (handed.empty()) midway();
    handed += lines;
  });
  return {handed, outcome};
}

TEST_F(ScannerTest, AFileThatGrowsDuringTheReadIsReadToItsRealEnd) {
  const std::string first = turn("a", 1) + "\n" + turn("b", 2) + "\n";
  // Turn c is complete, while turn d is cut after 50 bytes with no line feed.
  const std::string more = turn("c", 3) + "\n" + turn("d", 4).substr(0, 50);
  write("p/s.jsonl", first);
  auto [handed, outcome] = readWhileChanging(root, [&] { append("p/s.jsonl", more); });
  EXPECT_EQ(handed, first + turn("c", 3) + "\n") << "complete lines only, the appended ones too";
  EXPECT_FALSE(outcome.error);
  // lineStart is the end of the last complete line handed on; readEnd also covers the 50
  // unfinished bytes.
  EXPECT_EQ(outcome.reached.lineStart, handed.size());
  EXPECT_EQ(outcome.reached.readEnd, first.size() + more.size());
}

// However short it is cut while it is read, the read ends where the file
// now ends, with what it handed on before, and never faults.
TEST_F(ScannerTest, AFileCutShortDuringTheReadEndsTheReadQuietly) {
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += turn(std::to_string(i), i) + "\n";
  // The file is cut to 0 bytes, to 100 bytes and to half its length while it is being read.
  for (std::uint64_t keep : {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{lines.size() / 2}}) {
    write("p/s.jsonl", lines);
    auto [handed, outcome] = readWhileChanging(root, [&] { fs::resize_file(file("p/s.jsonl"), keep); });
    EXPECT_FALSE(outcome.error) << keep;
    EXPECT_EQ(outcome.reached.lineStart, handed.size()) << keep;
    // Whatever was handed on must be a prefix of the original text.
    EXPECT_EQ(lines.substr(0, handed.size()), handed) << keep;
  }
  // The scanner then reads the cut file from its start.
  write("p/s.jsonl", lines);
  EXPECT_EQ(scan().size(), 20u);
  fs::resize_file(file("p/s.jsonl"), 0);
  // The rewritten file is shorter than the old read, so it is read from its start, and the keyless
  // line makes 21.
  append("p/s.jsonl", baseLineWithout({kMessageId, kRequestId}) + "\n");
  EXPECT_EQ(scan().size(), 21u);
}

TEST_F(ScannerTest, AFileEndingWithoutALineFeedAtAChunkEdge) {
  // The unfinished line ends exactly where a read of 64 bytes ends.
  std::string line = turn("a", 1) + "\n";
  // The unfinished run brings the file to a multiple of 64 bytes, at least 64 past the line. For
  // example, a 700-byte line (700 % 64 = 60) gets 4 + 64 = 68 bytes, giving 768 = 12 * 64.
  std::string unfinished(64 - line.size() % 64 + 64, 'u');
  write("p/s.jsonl", line + unfinished);
  auto [handed, outcome] = readWhileChanging(root, [] {});
  EXPECT_EQ(handed, line);
  EXPECT_EQ(outcome.reached.lineStart, line.size());
  EXPECT_EQ(outcome.reached.readEnd, line.size() + unfinished.size());
}

// ---- The summary handed on ---------------------------------------------------

// The scanner keeps what it has read, whatever became of the files since.
// Every version of a file it was shown is kept in a ledger, appended to as
// the file is and started anew when the file is rewritten, and never
// deleted, so a fresh scanner over the ledger must hold exactly the turns
// the incremental one hands on. Totals and times are all distinct: which of
// two equal copies wins, and the order of equal times, depend on the order
// files are read in.
TEST_F(ScannerTest, TheSummaryHandedOnEqualsAFreshScanOfAllThatWasShown) {
  TempDir ledgerFolder;
  const fs::path ledger = ledgerFolder / "projects";
  std::map<std::string, int> generation;
  // Each version gets its own ledger file named by its generation. The map starts at 0 and rewrite
  // raises it before writing, so the first version is ".1".
  auto ledgerFile = [&](const std::string& name) {
    return "v/" + name + "." + std::to_string(generation[name]) + ".jsonl";
  };
  auto toLedger = [&](const std::string& name, const std::string& text, std::ios::openmode mode) {
    fs::create_directories(ledger / "v");
    std::ofstream(ledger / ledgerFile(name), std::ios::binary | mode) << text;
  };
  // A rewrite replaces the real file and opens a new ledger version, so old versions stay in the
  // ledger.
  auto rewrite = [&](const std::string& name, const std::string& text) {
    write("p/" + name, text);
    ++generation[name];
    toLedger(name, text, std::ios::trunc);
  };
  // An append goes to both the real file and the current ledger version.
  auto appendTo = [&](const std::string& name, const std::string& text) {
    append("p/" + name, text);
    toLedger(name, text, std::ios::app);
  };
  // Each turn gets a distinct minute, so the order of events does not depend on the order files
  // are read in.
  auto minute = [](int m) {
    char time[32];
    std::snprintf(time, sizeof time, "2025-06-01T10:%02d:00.000Z", m);
    return std::string(time);
  };
  const std::string keyless = baseLineWithout({kMessageId, kRequestId});
  std::optional<ActivitySummary> previous;
  auto check = [&](const char* step) {
    ActivitySummary handed = scanner.scanReporting(kNow).summary;
    LocalActivityScanner fresh(ledger, kActivityLookBack);
    EXPECT_EQ(handed, ActivitySummary(fresh.scan(kNow))) << step;
    // Each step changes the tree, so each must give a summary that shares no events with the one
    // before.
    if (previous) { EXPECT_FALSE(handed.sharesEventsWith(*previous)) << step << ": a change made no new summary"; }
    previous = handed;
  };

  rewrite("a.jsonl", turn("a", 1, minute(1).c_str()) + "\n" + turn("b", 2, minute(2).c_str()) + "\n");
  rewrite("b.jsonl", turn("c", 3, minute(3).c_str()) + "\n" + keyless + "\n");
  check("first scan");
  const std::vector<ActivityEvent> firstEvents = previous->events();

  // A scan of an unchanged tree hands back the same events rather than a new summary.
  ActivitySummary again = scanner.scanReporting(kNow).summary;
  EXPECT_TRUE(again.sharesEventsWith(*previous)) << "an unchanged tree gave a new summary";

  // Turn a returns with output 100, larger than its first copy (1), so it replaces that copy.
  appendTo("a.jsonl", turn("d", 4, minute(4).c_str()) + "\n" + turn("a", 100, minute(5).c_str()) + "\n");
  check("appended, one turn with a larger total");
  // The summary handed on before the append must not change afterwards.
  EXPECT_EQ(again.events(), firstEvents) << "a summary handed on changed afterwards";

  // b.jsonl becomes shorter, so it is read from its start. Its old turns stay and match the
  // ledger's earlier version.
  rewrite("b.jsonl", turn("e", 5, minute(6).c_str()) + "\n");
  check("rewritten shorter");

  fs::remove(file("p/a.jsonl"));
  EXPECT_TRUE(scanner.scanReporting(kNow).summary.sharesEventsWith(*previous)) << "deleted: its turns stay";

  // Turn g is cut after 40 bytes and is finished by the next append.
  appendTo("b.jsonl", turn("f", 6, minute(7).c_str()) + "\n" + turn("g", 7, minute(8).c_str()).substr(0, 40));
  check("appended an unfinished line");
  appendTo("b.jsonl", turn("g", 7, minute(8).c_str()).substr(40) + "\n" + keyless + "\n");
  check("finished it");
  // Key e shows up in another file with output 500, larger than its copy of 5 in b.jsonl.
  rewrite("c.jsonl", turn("e", 500, minute(9).c_str()) + "\n");
  check("a larger copy in another file");
}

// ---- Merging, ageing and order ---------------------------------------------------

TEST_F(ScannerTest, RepeatedTurnKeepsTheLargestTotal) {
  // Both orders must keep the 4000 copy, so position in the file does not decide.
  for (bool largerFirst : {false, true}) {
    TempDir temp;
    LocalActivityScanner scanner(temp.path(), kActivityLookBack);
    std::string small = turn("a", 1), large = turn("a", 4000);
    std::ofstream(temp / "s.jsonl") << (largerFirst ? large : small) << "\n" << (largerFirst ? small : large) << "\n";
    EXPECT_EQ(outputs(scanner.scan(kNow)), (std::vector<std::int64_t>{4000})) << largerFirst;
  }
}

// The two copies tie on totals, so the first one read keeps its cwd and time.
TEST_F(ScannerTest, EqualTotalsKeepTheFirstLineRead) {
  write("p/s.jsonl", turn("a", 5, "2025-06-01T09:30:12.345Z", "/first") + "\n" +
                         turn("a", 5, "2025-06-01T09:30:13.000Z", "/second") + "\n");
  auto events = scan();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cwd, "/first");
}

TEST_F(ScannerTest, KeysFollowWhichIdsArePresent) {
  // Seven lines: the base line, then two without a request id, two without a message id, and two
  // with neither.
  std::string noRequest = baseLineWithout({kRequestId});
  std::string noMessage = baseLineWithout({kMessageId});
  std::string neither = baseLineWithout({kMessageId, kRequestId});
  write("p/s.jsonl", kBaseLine + "\n" + noRequest + "\n" + noRequest + "\n" + noMessage + "\n" + noMessage + "\n" +
                         neither + "\n" + neither + "\n");
  // "msg_A:req_A", "msg_A", "req_A", and each keyless line on its own.
  EXPECT_EQ(scan().size(), 5u);
}

TEST_F(ScannerTest, LaterChunkWithLargerTotalReplacesTurnAcrossScans) {
  write("p/s.jsonl", turn("a", 1, "2025-06-01T09:00:00.000Z") + "\n" + turn("b", 2, "2025-06-01T10:00:00.000Z") + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
  // The larger copy also brings its later time, so it moves after b in the oldest-first order.
  append("p/s.jsonl", turn("a", 900, "2025-06-01T11:00:00.000Z") + "\n");
  auto events = scan();
  EXPECT_EQ(outputs(events), (std::vector<std::int64_t>{2, 900}));
  EXPECT_EQ(events[1].timestamp, at("2025-06-01T11:00:00Z"));
}

TEST_F(ScannerTest, ResultIsOldestFirstAcrossFiles) {
  // One file lists its turns out of time order, so ordering cannot come from position in the file.
  write("p/one.jsonl",
        turn("c", 3, "2025-06-01T12:00:00.000Z") + "\n" + turn("a", 1, "2025-05-30T08:00:00.000Z") + "\n");
  write("q/two.jsonl", turn("b", 2, "2025-05-31T08:00:00.000Z") + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2, 3}));
  append("q/two.jsonl",
         turn("d", 4, "2025-05-29T08:00:00.000Z") + "\n" + turn("e", 5, "2025-06-01T23:00:00.000Z") + "\n");
  // Turns appended later are placed by time among all kept turns, both before and after them.
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{4, 1, 2, 3, 5}));
}

TEST_F(ScannerTest, TurnsAgeOutOfTheLookBack) {
  write("p/s.jsonl", turn("a", 1, "2025-05-27T00:00:00.000Z") + "\n" + turn("b", 2, "2025-06-01T00:00:00.000Z") + "\n");
  EXPECT_EQ(outputs(scan()), (std::vector<std::int64_t>{1, 2}));
  // At 2025-06-03T00:00:00Z the cutoff is 2025-05-27T00:00:00Z exactly, so turn a is kept. One
  // millisecond later it drops out.
  EXPECT_EQ(outputs(scan(at("2025-06-03T00:00:00Z"))), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(outputs(scan(at("2025-06-03T00:00:00.001Z"))), (std::vector<std::int64_t>{2}));
  // A turn that aged out is not brought back by a later scan of its file.
  append("p/s.jsonl", turn("c", 3, "2025-06-03T00:00:00.000Z") + "\n");
  // The cutoff is now 2025-06-01T00:00:00.500Z, so turn b ages out too and only the appended turn
  // c is left.
  EXPECT_EQ(outputs(scan(at("2025-06-08T00:00:00.500Z"))), (std::vector<std::int64_t>{3}));
}

// Shapes seen in real transcripts: streaming chunks of one response that
// repeat its ids and usage, tool results, progress lines, a subagent file and
// a synthetic error turn without usage.
TEST_F(ScannerTest, ReadsARealisticSession) {
  // Both streaming chunks carry the same ids and usage, so they merge into one event, and the
  // first chunk's time is kept because their totals are equal.
  const std::string chunkUsage =
      R"("usage":{"input_tokens":2,"cache_creation_input_tokens":1200,"cache_read_input_tokens":30000,)"
      R"("cache_creation":{"ephemeral_5m_input_tokens":0,"ephemeral_1h_input_tokens":1200},"output_tokens":1,)"
      R"("service_tier":"standard","inference_geo":"not_available"}})";
  // `uuid` and `time` vary per chunk, while the message id and request id stay the same.
  auto chunk = [&](const char* content, const char* uuid, const char* time) {
    return std::string(R"({"parentUuid":"p","isSidechain":false,"cwd":"/home/ada/shop","sessionId":"s1",)") +
           R"("version":"2.1.50","message":{"model":"claude-opus-4-6","id":"msg_R","type":"message",)" +
           R"("role":"assistant","content":[)" + content + R"(],"stop_reason":null,)" + chunkUsage +
           R"(,"requestId":"req_R","type":"assistant","uuid":")" + uuid + R"(","timestamp":")" + time + "\"}\n";
  };
  write(
      "-home-ada-shop/s1.jsonl",
      R"({"type":"user","cwd":"/home/ada/shop","message":{"role":"user","content":"tidy the cart"},"timestamp":"2025-06-01T08:59:58.000Z"})"
      "\n" +
          chunk(R"({"type":"text","text":"Let me look."})", "u1", "2025-06-01T09:00:01.100Z") +
          chunk(R"({"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"cart.py"}})", "u2",
                "2025-06-01T09:00:01.900Z") +
          R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":"def total(): ..."}]},"timestamp":"2025-06-01T09:00:02.000Z"})"
          "\n"
          R"({"type":"progress","data":{"type":"hook_progress","hookEvent":"PostToolUse"},"timestamp":"2025-06-01T09:00:02.100Z"})"
          "\n");
  // The second subagent line has a synthetic model and no usage, so it gives no event.
  write(
      "-home-ada-shop/s1/subagents/agent-a1.jsonl",
      R"({"isSidechain":true,"agentId":"a1","cwd":"/home/ada/shop","message":{"model":"claude-haiku-4-5","id":"msg_S","type":"message","role":"assistant","content":[{"type":"text","text":"Found it."}],"usage":{"input_tokens":8,"cache_read_input_tokens":500,"cache_creation":{"ephemeral_5m_input_tokens":40,"ephemeral_1h_input_tokens":0},"output_tokens":60}},"requestId":"req_S","type":"assistant","timestamp":"2025-06-01T09:00:03.000Z"})"
      "\n"
      R"({"isSidechain":true,"agentId":"a1","type":"assistant","timestamp":"2025-06-01T09:00:09.000Z","message":{"id":"9d2c","model":"<synthetic>","role":"assistant","content":[{"type":"text","text":"API Error"}]},"isApiErrorMessage":true,"cwd":"/home/ada/shop"})"
      "\n");
  auto events = scan();
  ASSERT_EQ(events.size(), 2u);
  // The one-hour split of 1200 fills the last slot and the five-minute slot stays 0.
  EXPECT_EQ(events[0], (ActivityEvent{dateFromSeconds1970(secondsSince1970(at("2025-06-01T09:00:01Z")) + 0.1),
                                      "claude-opus-4-6",
                                      "/home/ada/shop",
                                      {2, 1, 30000, 0, 1200}}));
  // The subagent's five-minute split of 40 fills its slot even though the line has no plain
  // cache_creation_input_tokens.
  EXPECT_EQ(events[1],
            (ActivityEvent{at("2025-06-01T09:00:03Z"), "claude-haiku-4-5", "/home/ada/shop", {8, 60, 500, 40, 0}}));
}

// ---- Where the transcripts are -------------------------------------------------------

TEST(ScannerRootTest, FollowsClaudeConfigDir) {
  TempDir home;
  ScopedEnv homeEnv("HOME", home.path().string());
  {
    // With the variable unset or empty, the root is HOME/.claude/projects.
    ScopedEnv config("CLAUDE_CONFIG_DIR", std::nullopt);
    EXPECT_EQ(LocalActivityScanner::defaultRoot(), home.path() / ".claude" / "projects");
  }
  {
    ScopedEnv config("CLAUDE_CONFIG_DIR", "");
    EXPECT_EQ(LocalActivityScanner::defaultRoot(), home.path() / ".claude" / "projects");
  }
  {
    // A leading "~" is expanded to HOME.
    ScopedEnv config("CLAUDE_CONFIG_DIR", "~/alt");
    EXPECT_EQ(LocalActivityScanner::defaultRoot(), fs::path(home.path().string() + "/alt") / "projects");
  }
  // An absolute value is used as given, with "projects" appended.
  ScopedEnv config("CLAUDE_CONFIG_DIR", "/srv/claude");
  EXPECT_EQ(LocalActivityScanner::defaultRoot(), fs::path("/srv/claude/projects"));
  LocalActivityScanner scanner(LocalActivityScanner::defaultRoot(), kActivityLookBack);
  // The scanner reports back the root and look-back it was constructed with.
  EXPECT_EQ(scanner.root(), fs::path("/srv/claude/projects"));
  EXPECT_EQ(scanner.lookback(), kActivityLookBack);
}

}  // namespace
}  // namespace ovel
