// Connecting the relay through Claude Code's settings.json and putting the
// user's own status line back: the record, the backup, the state, the relay
// command text, and settings that must never be harmed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/claude/ClaudeCodePaths.h"
#include "core/claude/StatusLineIntegration.h"
#include "core/engine/OvelPaths.h"
#include "support/SettingsWriter.h"
#include "support/TestSupport.h"

namespace ovel {

// Readable failures.
void PrintTo(const JSONValue& value, std::ostream* out) { *out << writeJson(value, {}); }
void PrintTo(const StatusLineIntegration::IntegrationError& error, std::ostream* out) {
  *out << error.errorDescription();
}
// gtest finds these PrintTo overloads in the types' namespace; a State prints as its case number
// and its command.
void PrintTo(const StatusLineIntegration::State& state, std::ostream* out) {
  *out << "state " << static_cast<int>(state.stateCase()) << " " << state.command();
}

namespace {

namespace fs = std::filesystem;
using Integration = StatusLineIntegration;
using IntegrationError = Integration::IntegrationError;
using Record = Integration::Record;
using State = Integration::State;
using test::ScopedEnv;
using test::TempDir;

const Date kT0 = dateFromSeconds1970(1767225600);  // 2026-01-01T00:00:00Z
constexpr const char* kRelayMark = "@RELAY@";      // stands for the relay command in expected texts

// A parse failure fails the current test with the text and the parser's reason, and the empty
// JSONValue returned lets the comparison that follows fail too rather than stopping.
JSONValue json(std::string_view text) {
  std::string failure;
  auto value = JSONValue::parse(text, &failure);
  EXPECT_TRUE(value) << text << ": " << failure;
  return value.value_or(JSONValue());
}

// Replaces every occurrence, resuming after the inserted text so a replacement that itself holds
// the mark is not expanded again; "a @RELAY@ b" with "X" gives "a X b".
std::string replaced(std::string text, std::string_view mark, const std::string& by) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
  return text;
}

// Drops only statusLine, and only from an object, so every other member of the settings can be
// compared before and after.
JSONValue withoutStatusLine(JSONValue settings) {
  if (auto* object = settings.asObject()) object->erase("statusLine");
  return settings;
}

// An empty optional is success; the streamed message, which reads error->, is built only when the
// expectation fails, that is when an error is there.
void expectSuccess(const std::optional<IntegrationError>& error) { EXPECT_FALSE(error) << error->errorDescription(); }

// Gives 0 when stat fails; a changed inode means the file was replaced rather than left in place.
ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Written a while ago, as a user's settings are: a file that changed just
// now may still be under way, and an edit waits for it.
void saveAWhileAgo(const fs::path& path, const std::string& text) {
  test::writeText(path, text);
  // Five minutes back puts the change well outside the window in which an edit waits for another
  // writer.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
}

// Claude Code's folder and the data directory inside one temporary folder.
class Sandbox {
 public:
  TempDir dir;
  // The record and the bridge both sit under dir/ovel, so that folder is this copy's data folder,
  // the one an anotherCopyConnected error names.
  Integration integration{dir / "claude/settings.json", dir / "ovel/integration.json", dir / "ovel/bin/ovel-bridge"};

  // The three files' bytes, nullopt for one that is missing; comparing whole Files values shows
  // that nothing was written.
  struct Files {
    std::optional<std::string> settings, record, backup;
    bool operator==(const Files&) const = default;
  };
  Files files() const {
    return {readWholeFile(integration.settingsURL, test::kTestFileLimit),
            readWholeFile(integration.recordURL, test::kTestFileLimit),
            readWholeFile(integration.backupURL(), test::kTestFileLimit)};
  }
  // An expected text with the relay command in place of the mark.
  JSONValue expected(const std::string& text) const { return json(replaced(text, kRelayMark, relay())); }
  std::string relay() const { return integration.relayCommand(); }
  JSONValue settings() const { return json(test::readText(integration.settingsURL)); }
  void saveSettings(const std::string& text) const { saveAWhileAgo(integration.settingsURL, text); }
  // Seeded with a stale state so that a state() call that reports success without setting its
  // argument shows up as a mismatch.
  State state() const {
    State state = State::stale("unset");
    expectSuccess(integration.state(state));
    return state;
  }
};

// --- Connect and disconnect

constexpr const char* kOtherKeys = R"json({
  "$schema": "https://json.schemastore.org/claude-code-settings.json",
  "model": "opus",
  "cleanupPeriodDays": 30,
  "feedbackSurveyState": {"lastShownTime": 1767139200123, "surveyId": 12345678901234567890},
  "env": {"ANTHROPIC_BASE_URL": "https://proxy.example/v1", "MAX_THINKING_TOKENS": "8000"},
  "permissions": {"allow": ["Bash(npm run test:*)", "Read(~/notes/**)"], "deny": [], "defaultMode": "acceptEdits"},
  "hooks": {"PostToolUse": [{"matcher": "Edit|Write", "hooks": [{"type": "command", "command": "prettier --write \"$FILE\"", "timeout": 2.5}]}]},
  "includeCoAuthoredBy": false,
  "temperatureBias": -0.125,
  "retired": null
})json";

// A user's status line with members besides type and command; connecting must keep padding and
// refreshInterval, and the theme, around the relay command.
constexpr const char* kPaddingAndRefresh = R"({
  "statusLine": {"type": "command", "command": "~/.claude/statusline.sh", "padding": 0, "refreshInterval": 5},
  "theme": "dark"
})";

const std::string kInlineStatusLine =
    R"({"type": "command", "hideVimModeIndicator": true,
        "command": "jq -r '\"\\(.model.display_name) \u00b7 \\(.rate_limits.five_hour.used_percentage // 0)%\"'"})";

// One starting point, run through connect, a second connect and disconnect by the test below.
struct Sequence {
  const char* name;
  std::optional<std::string> settings;  // bytes before connecting; absent: no file
  std::optional<std::string> record;    // an integration.json from an earlier connect
  State before;
  std::string connected;             // the "statusLine" that connecting writes
  std::optional<std::string> saved;  // the record's originalStatusLine
  std::string installedAt;
  std::optional<std::string> restored;  // the settings after disconnecting; absent: the original
};

// Rows cover no file, an empty file, other keys, extra members, string and null lines, and a relay
// command from another data folder with and without a record. With a record, its installedAt and
// saved line carry over and disconnect restores that line; without one the stale line is dropped
// and disconnect leaves "{}".
std::vector<Sequence> sequences() {
  // What connecting writes when there is no user object to keep members from.
  const std::string plain = R"({"command": "@RELAY@", "type": "command"})";
  // Names ovel-bridge under a path other than the sandbox's, so the state before connecting is
  // stale with this exact text.
  const std::string staleCommand = R"('/old/home/Ovel/bin/ovel-bridge' --chain)";
  return {
      {"no settings file", std::nullopt, std::nullopt, State::notInstalled(), plain, std::nullopt,
       "2026-01-01T00:00:00Z", "{}"},
      {"zero-byte settings", "", std::nullopt, State::notInstalled(), plain, std::nullopt, "2026-01-01T00:00:00Z",
       "{}"},
      {"other keys", kOtherKeys, std::nullopt, State::notInstalled(), plain, std::nullopt, "2026-01-01T00:00:00Z",
       std::nullopt},
      {"padding and refreshInterval", kPaddingAndRefresh, std::nullopt, State::notInstalled(),
       R"({"command": "@RELAY@", "padding": 0, "refreshInterval": 5, "type": "command"})",
       R"({"type": "command", "command": "~/.claude/statusline.sh", "padding": 0, "refreshInterval": 5})",
       "2026-01-01T00:00:00Z", std::nullopt},
      {"command with quotes and backslashes", R"({"statusLine": )" + kInlineStatusLine + "}", std::nullopt,
       State::notInstalled(), R"({"command": "@RELAY@", "hideVimModeIndicator": true, "type": "command"})",
       kInlineStatusLine, "2026-01-01T00:00:00Z", std::nullopt},
      {"string statusLine", R"({"statusLine": "~/bin/status.sh", "model": "sonnet"})", std::nullopt,
       State::notInstalled(), plain, R"("~/bin/status.sh")", "2026-01-01T00:00:00Z", std::nullopt},
      {"null statusLine", R"({"statusLine": null, "model": "sonnet"})", std::nullopt, State::notInstalled(), plain,
       "null", "2026-01-01T00:00:00Z", std::nullopt},
      {"stale relay with the first record",
       R"({"statusLine": {"type": "command", "command": ")" + staleCommand + R"(", "padding": 1}, "model": "opus"})",
       R"({"installedAt": "2025-12-01T08:00:00Z", "originalStatusLine": {"command": "~/bin/mine.sh", "padding": 1, "type": "command"}})",
       State::stale(staleCommand), R"({"command": "@RELAY@", "padding": 1, "type": "command"})",
       R"({"command": "~/bin/mine.sh", "padding": 1, "type": "command"})", "2025-12-01T08:00:00Z",
       R"({"statusLine": {"type": "command", "command": "~/bin/mine.sh", "padding": 1}, "model": "opus"})"},
      {"stale relay without a record", R"({"statusLine": {"type": "command", "command": ")" + staleCommand + R"("}})",
       std::nullopt, State::stale(staleCommand), plain, std::nullopt, "2026-01-01T00:00:00Z", "{}"},
  };
}

// The size check keeps substr(size - 3) in range; "}\n" must end the file and "}\n\n" must not.
void expectOneFinalLineFeed(const std::optional<std::string>& bytes) {
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 3u);
  EXPECT_EQ(bytes->substr(bytes->size() - 2), "}\n");
  EXPECT_NE(bytes->substr(bytes->size() - 3), "}\n\n");
}

// Each row is connected, connected again and disconnected in its own sandbox, with the files, the
// record and the state checked after each step.
TEST(StatusLineIntegrationTest, ConnectThenDisconnectGivesBackTheUsersSettings) {
  for (const auto& row : sequences()) {
    SCOPED_TRACE(row.name);
    Sandbox box;
    const Integration& integration = box.integration;
    if (row.settings) box.saveSettings(*row.settings);
    if (row.record) test::writeText(integration.recordURL, *row.record);
    // A missing or zero-byte file counts as an empty object.
    const JSONValue original = row.settings && !row.settings->empty() ? json(*row.settings) : json("{}");
    EXPECT_EQ(box.state(), row.before);

    expectSuccess(integration.install(kT0));
    const Sandbox::Files connected = box.files();
    JSONValue settings = box.settings();
    ASSERT_TRUE(settings.asObject());
    EXPECT_EQ(settings.asObject()->at("statusLine"), box.expected(row.connected));
    // Apart from statusLine the settings equal the original, member for member.
    EXPECT_EQ(withoutStatusLine(settings), withoutStatusLine(original));
    expectOneFinalLineFeed(connected.settings);
    auto record = integration.readRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->originalStatusLine, row.saved ? std::optional(json(*row.saved)) : std::nullopt);
    EXPECT_EQ(isoString(record->installedAt), row.installedAt);
    // A zero-byte file is backed up as an empty string; only a missing file leaves no backup.
    EXPECT_EQ(connected.backup, row.settings);  // none when there was nothing to copy
    EXPECT_EQ(box.state(), State::installed());

    // Connecting again finds the relay and keeps the first record: nothing
    // changes, and nothing is written.
    const ino_t inode = inodeOf(integration.settingsURL);
    // A minute later, yet the record must keep the first installedAt.
    expectSuccess(integration.install(addSeconds(kT0, 60)));
    EXPECT_EQ(box.files(), connected);
    // The same inode shows the settings file was not replaced either.
    EXPECT_EQ(inodeOf(integration.settingsURL), inode);

    // The first write over an existing file makes the backup, so without a
    // file before, the disconnect backs up what the connect wrote.
    const auto backup = row.settings ? row.settings : connected.settings;
    expectSuccess(integration.uninstall());
    const Sandbox::Files disconnected = box.files();
    // Rows without restored text expect the original back; the others name what disconnect leaves.
    EXPECT_EQ(box.settings(), row.restored ? json(*row.restored) : original);
    expectOneFinalLineFeed(disconnected.settings);
    // Disconnect removes the record.
    EXPECT_FALSE(disconnected.record);
    EXPECT_EQ(disconnected.backup, backup);
    EXPECT_EQ(box.state(), State::notInstalled());
  }
}

// The relay runs the command the record names, so nobody else may write it,
// not even for a moment under a group-friendly umask.
TEST(StatusLineIntegrationTest, TheRecordIsTheUsersAloneWhateverTheUmask) {
  Sandbox box;
  // The umask is put back before any assertion can leave the test early.
  const mode_t previous = ::umask(0002);
  const auto error = box.integration.install(kT0);
  ::umask(previous);
  expectSuccess(error);
  struct stat info {};
  ASSERT_EQ(::stat(box.integration.recordURL.c_str(), &info), 0);
  // Only the permission bits are compared: owner read and write, nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(StatusLineIntegrationTest, DisconnectGivesBackNumbersAsTheUserWroteThem) {
  // No machine type holds these exactly; as doubles they would come back as
  // 1.2345678901234568e+29, 0, 1 and 0.
  const char* values[] = {"123456789012345678901234567890", "-0.0", "1.00000000000000001", "1e-400",
                          "-9223372036854775809"};
  // A null statusLine gives the connect a line to save and the disconnect one to restore, so the
  // numbers pass through both rewrites.
  std::string settings = R"({"statusLine": null)";
  for (std::size_t index = 0; index < std::size(values); ++index)
    settings += ", \"n" + std::to_string(index) + "\": " + values[index];
  settings += "}";
  Sandbox box;
  box.saveSettings(settings);
  expectSuccess(box.integration.install(kT0));
  expectSuccess(box.integration.uninstall());

  // Searched as text, since what must survive is the bytes the user wrote.
  std::string restored = test::readText(box.integration.settingsURL);
  EXPECT_NE(restored.find("\"statusLine\": null"), std::string::npos) << restored;
  for (std::size_t index = 0; index < std::size(values); ++index)
    EXPECT_NE(restored.find("\"n" + std::to_string(index) + "\": " + values[index]), std::string::npos) << restored;
}

// The settings keep integers as written and leave '/' unescaped, while the record escapes every
// '/', puts installedAt first and spans several lines.
TEST(StatusLineIntegrationTest, WrittenFilesKeepIntegersAndTheirSlashRule) {
  Sandbox box;
  // Swaps the model member for a status line with padding 0, keeping the rest of kOtherKeys,
  // including an integer above the signed 64-bit range.
  test::writeText(
      box.integration.settingsURL,
      replaced(kOtherKeys, "\"model\": \"opus\",",
               R"("statusLine": {"type": "command", "command": "~/.claude/statusline.sh", "padding": 0},)"));
  expectSuccess(box.integration.install(kT0));

  std::string settings = test::readText(box.integration.settingsURL);
  for (const char* kept :
       {"\"padding\": 0,", "\"cleanupPeriodDays\": 30,", "12345678901234567890", "1767139200123", "\"timeout\": 2.5",
        "-0.125", "\"https://json.schemastore.org/claude-code-settings.json\"", "\"Read(~/notes/**)\""})
    EXPECT_NE(settings.find(kept), std::string::npos) << kept;
  // No "\/" anywhere in the rewritten settings.
  EXPECT_EQ(settings.find("\\/"), std::string::npos);

  std::string record = test::readText(box.integration.recordURL);
  for (const char* kept :
       {"\"installedAt\": \"2026-01-01T00:00:00Z\"", "\"padding\": 0", "~\\/.claude\\/statusline.sh"})
    EXPECT_NE(record.find(kept), std::string::npos) << kept;
  // installedAt comes before originalStatusLine in the record.
  EXPECT_LT(record.find("installedAt"), record.find("originalStatusLine"));
  EXPECT_NE(record.find('\n'), std::string::npos);
  EXPECT_EQ(record.back(), '}');
}

// Each unreadable file must make install, state and uninstall fail with the same reason and leave
// every file as it was, the record included.
TEST(StatusLineIntegrationTest, BadSettingsLeaveEveryFileUntouched) {
  std::string deep;
  // Repeats {"a": until the text reaches 5 MiB (5 << 20 = 5,242,880 bytes), far deeper than 512
  // levels.
  for (int i = 0; deep.size() < (5u << 20); ++i) deep += R"({"a":)";
  // A 5 MiB string that never closes, so the text ends inside a value.
  std::string truncatedLarge = R"({"env": {"BLOB": ")" + std::string(5u << 20, 'x');
  // Each reason is matched exactly; on the line "    \"padding\": 0 // to the edge", column 18,
  // counting from 1, is the first '/'.
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"  \n\t\n", "not valid JSON: the text ends before the value is complete"},
      {"[]", "top level isn't an object"},
      {R"("statusLine")", "top level isn't an object"},
      {"1", "top level isn't an object"},
      {"true", "top level isn't an object"},
      {"null", "top level isn't an object"},
      {R"({"model": "opus", "statusLine": {"type": "command")",
       "not valid JSON: the text ends before the value is complete"},
      {"{\n  \"statusLine\": {\n    \"padding\": 0 // to the edge\n  }\n}", "not valid JSON at line 3, column 18"},
      {"{\"model\": \"caf\xE9\"}", "not valid JSON at line 1, column 16"},
      {deep, "nested more than 512 levels deep"},
      {truncatedLarge, "not valid JSON: the text ends before the value is complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    Sandbox box;
    box.saveSettings(c.bytes);
    // The description must be the fixed prefix followed by the reason.
    const auto expected = IntegrationError::unreadableSettings(c.reason);
    EXPECT_EQ(expected.errorDescription(), std::string("Couldn't read Claude Code settings: ") + c.reason);

    EXPECT_EQ(box.integration.install(kT0), expected);
    // Install writes neither a record nor a backup.
    EXPECT_EQ(box.files(), (Sandbox::Files{c.bytes, std::nullopt, std::nullopt}));

    // Seeded only to have a State to pass; the check is on the error returned.
    State state = State::installed();
    EXPECT_EQ(box.integration.state(state), expected);
    const std::string record = R"({"installedAt": "2026-01-01T00:00:00Z"})";
    // With a record present, uninstall still fails on the settings and keeps the record.
    test::writeText(box.integration.recordURL, record);
    EXPECT_EQ(box.integration.uninstall(), expected);
    EXPECT_EQ(box.files(), (Sandbox::Files{c.bytes, record, std::nullopt}));
  }
}

// Only an object whose command equals the relay command exactly counts as installed, whatever its
// type. A string line is not installed, /opt/ovel-bridge is stale with that text while
// /opt/Ovel-Bridge is not, and a missing, numeric or empty command is not installed.
TEST(StatusLineIntegrationTest, StateFollowsTheStatusLineCommand) {
  struct Case {
    const char* settings;
    State expected;
  } cases[] = {
      {"{}", State::notInstalled()},
      {R"({"statusLine": {"type": "command"}})", State::notInstalled()},
      {R"({"statusLine": {"type": "command", "command": 5}})", State::notInstalled()},
      {R"({"statusLine": {"type": "command", "command": ""}})", State::notInstalled()},
      {R"({"statusLine": {"type": "command", "command": "~/bin/s.sh"}})", State::notInstalled()},
      {R"({"statusLine": "@RELAY@"})", State::notInstalled()},
      {R"({"statusLine": {"command": "/opt/Ovel-Bridge"}})", State::notInstalled()},
      {R"({"statusLine": {"command": "@RELAY@"}})", State::installed()},
      {R"({"statusLine": {"type": "static", "command": "@RELAY@"}})", State::installed()},
      {R"({"statusLine": {"command": "/opt/ovel-bridge"}})", State::stale("/opt/ovel-bridge")},
  };
  for (const auto& c : cases) {
    Sandbox box;
    // Each sandbox's relay path differs, so the mark is filled in per case.
    test::writeText(box.integration.settingsURL, replaced(c.settings, kRelayMark, box.relay()));
    EXPECT_EQ(box.state(), c.expected) << c.settings;
  }
  // More than the relay command is not the relay command.
  Sandbox box;
  // An extra argument makes it stale, carrying the whole command as written.
  test::writeText(box.integration.settingsURL,
                  replaced(R"({"statusLine": {"command": "@RELAY@ --verbose"}})", kRelayMark, box.relay()));
  EXPECT_EQ(box.state(), State::stale(box.relay() + " --verbose"));
}

// --- Two copies of Ovel, with two data folders, on one Claude Code

// The first copy's data folder is the sandbox's; the second's lies beside it.
Integration secondCopy(const Sandbox& box) {
  // Shares the settings file but keeps its record and bridge under dir/second.
  return {box.integration.settingsURL, box.dir / "second/integration.json", box.dir / "second/bin/ovel-bridge"};
}

JSONValue statusLineOf(const Sandbox& box) { return box.settings().asObject()->at("statusLine"); }

// The second connect takes over the user's line from the first copy's
// record, and either disconnect gives it back without the other's losing it.
TEST(StatusLineIntegrationTest, TwoDataFoldersKeepTheUsersStatusLineInEitherOrderOfDisconnect) {
  const std::string mine = R"({"type": "command", "command": "~/bin/mine.sh", "padding": 1})";
  const std::string settings = R"({"model": "opus", "statusLine": )" + mine + "}";
  for (bool firstLeavesFirst : {true, false}) {
    SCOPED_TRACE(firstLeavesFirst ? "the first copy disconnects first" : "the second copy disconnects first");
    Sandbox box;
    const Integration& first = box.integration;
    const Integration second = secondCopy(box);
    box.saveSettings(settings);
    expectSuccess(first.install(kT0));
    // The second connect takes the user's line from the first copy's record, so both records hold
    // mine and only the command in the line changes.
    expectSuccess(second.install(addSeconds(kT0, 60)));
    EXPECT_EQ(statusLineOf(box),
              json(R"({"type": "command", "command": ")" + second.relayCommand() + R"(", "padding": 1})"));
    for (const Integration* copy : {&first, &second}) {
      auto record = copy->readRecord();
      ASSERT_TRUE(record);
      EXPECT_EQ(record->originalStatusLine, json(mine));
    }
    State state = State::notInstalled();
    expectSuccess(first.state(state));
    // The first copy now sees a line that runs the second and reports it stale with that command.
    EXPECT_EQ(state, State::stale(second.relayCommand()));

    const Integration& leaving = firstLeavesFirst ? first : second;
    const Integration& staying = firstLeavesFirst ? second : first;
    // Only the copy the status line runs writes its record back.
    const auto leftAlone = [](bool alone) {
      // settingsLeftAlone when the leaving copy is not the one the line runs. First leaving first
      // gets it while the line stays the second's, then the second restores mine; in the other
      // order the second restores mine and the first, finding mine, gets it. The leaving copy's
      // record is removed in every case.
      return alone ? std::optional(IntegrationError::settingsLeftAlone()) : std::nullopt;
    };
    EXPECT_EQ(leaving.uninstall(), leftAlone(firstLeavesFirst));
    EXPECT_FALSE(fs::exists(leaving.recordURL));
    EXPECT_EQ(statusLineOf(box), firstLeavesFirst ? json(R"({"type": "command", "command": ")" + second.relayCommand() +
                                                         R"(", "padding": 1})")
                                                  : json(mine));
    EXPECT_EQ(staying.uninstall(), leftAlone(!firstLeavesFirst));
    EXPECT_FALSE(fs::exists(staying.recordURL));
    // In both orders the settings end as they began.
    EXPECT_EQ(box.settings(), json(settings));
  }
  EXPECT_EQ(IntegrationError::settingsLeftAlone().errorDescription(),
            "Disconnected. Claude Code's status line no longer ran this copy of Ovel, so its settings were left as "
            "they are.");
}

// A first copy's record that the relay would not run from cannot be taken
// over: the second copy refuses, naming the first's data folder.
TEST(StatusLineIntegrationTest, ASecondCopyThatCannotKeepTheSavedStatusLineRefuses) {
  // Each spoil makes the first copy's record unusable: writable by anyone, not JSON, or a folder.
  const struct {
    const char* name;
    std::function<void(const fs::path& record)> spoil;
  } cases[] = {
      {"a record anyone may write", [](const fs::path& record) { ::chmod(record.c_str(), 0666); }},
      {"a record that is no record", [](const fs::path& record) { test::writeText(record, "{"); }},
      {"a record that is a folder",
       [](const fs::path& record) {
         fs::remove(record);
         fs::create_directory(record);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.saveSettings(R"({"statusLine": {"type": "command", "command": "~/bin/mine.sh"}})");
    expectSuccess(box.integration.install(kT0));
    c.spoil(box.integration.recordURL);
    const auto before = box.files();
    const Integration second = secondCopy(box);
    // The second connect fails with anotherCopyConnected for dir/ovel, changes no file and makes
    // no record of its own.
    auto error = second.install(kT0);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, IntegrationError::anotherCopyConnected(box.dir / "ovel"));
    EXPECT_EQ(error->errorDescription(), "Another copy of Ovel, with its data in " + (box.dir / "ovel").string() +
                                             ", is connected. Disconnect it there first.");
    EXPECT_EQ(box.files(), before);
    EXPECT_FALSE(fs::exists(second.recordURL));
  }
}

// relayDataFolder inverts relayCommand, quote escape included, giving the folder above bin. Each
// rejected command departs from that shape: unquoted, not in bin, no --chain, trailing text, a
// relative path, a stray quote, or a lone quote.
TEST(StatusLineIntegrationTest, TheDataFolderOfARelayCommand) {
  EXPECT_EQ(Integration::relayDataFolder(Integration::relayCommand("/home/o'neil/Ovel/bin/ovel-bridge")),
            fs::path("/home/o'neil/Ovel"));
  for (const char* command : {"/srv/Ovel/bin/ovel-bridge --chain", "'/srv/Ovel/ovel-bridge' --chain",
                              "'/srv/Ovel/bin/ovel-bridge'", "'/srv/Ovel/bin/ovel-bridge' --chain; rm x",
                              "'relative/bin/ovel-bridge' --chain", "'/a'b/bin/ovel-bridge' --chain", "'"})
    EXPECT_EQ(Integration::relayDataFolder(command), std::nullopt) << command;
}

// A locked record folder keeps the record from being removed; uninstall still restores the user's
// line, then reports recordKept.
TEST(StatusLineIntegrationTest, DisconnectWhoseRecordStaysSaysSo) {
  Sandbox box;
  test::writeText(box.integration.settingsURL, R"({"statusLine": {"type": "command", "command": "~/bin/s.sh"}})");
  expectSuccess(box.integration.install(kT0));
  test::LockedFolder folder(box.integration.recordURL.parent_path());
  // Skips where the file system cannot lock a folder instead of failing.
  if (!folder.held()) GTEST_SKIP() << "this file system cannot lock a folder";

  auto error = box.integration.uninstall();
  const std::string path = box.integration.recordURL.string();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), IntegrationError::Case::recordKept);
  // rfind from position 0 returns 0 only when the description starts with the prefix.
  EXPECT_EQ(error->errorDescription().rfind("Couldn't remove " + path + ": ", 0), 0u) << error->errorDescription();
  EXPECT_TRUE(fs::exists(box.integration.recordURL));
  EXPECT_EQ(box.settings(), json(R"({"statusLine": {"type": "command", "command": "~/bin/s.sh"}})"))
      << "the user's status line is back all the same";
}

// A missing record, one whose installedAt has milliseconds or a +00:00 offset, or one that is not
// JSON makes uninstall report notInstalled and leave the relay line and every file alone.
TEST(StatusLineIntegrationTest, DisconnectWithoutAReadableRecordChangesNothing) {
  for (std::optional<std::string> record :
       {std::optional<std::string>(), std::optional<std::string>(R"({"installedAt": "2026-01-01T00:00:00.000Z"})"),
        std::optional<std::string>(R"({"installedAt": "2026-01-01T00:00:00+00:00"})"),
        std::optional<std::string>("{")}) {
    Sandbox box;
    // No settings file, so install writes the relay line into a new one.
    expectSuccess(box.integration.install(kT0));
    if (record) test::writeText(box.integration.recordURL, *record);
    else fs::remove(box.integration.recordURL);
    const auto before = box.files();

    auto error = box.integration.uninstall();
    EXPECT_EQ(error, IntegrationError::notInstalled()) << record.value_or("no record");
    // The braces keep the EXPECT macro's own if and else from pairing with this if.
    if (error) { EXPECT_EQ(error->errorDescription(), "Ovel isn't connected to Claude Code's status line."); }
    EXPECT_EQ(box.files(), before);
  }
}

// A regular file at dir/ovel makes the record unwritable; install fails with fileSystem, and the
// settings keep their bytes with no backup made, so the settings are not changed when the record
// cannot be written.
TEST(StatusLineIntegrationTest, FailedRecordWriteLeavesTheSettingsAlone) {
  Sandbox box;
  test::writeText(box.integration.settingsURL, kPaddingAndRefresh);
  test::writeText(box.dir / "ovel", "a file where the data directory belongs");

  auto error = box.integration.install(kT0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), IntegrationError::Case::fileSystem);
  // The message is the record path followed by the system error's own message.
  EXPECT_EQ(error->errorDescription(),
            "Couldn't write " + box.integration.recordURL.string() + ": " + error->code().message());
  EXPECT_EQ(box.files(), (Sandbox::Files{kPaddingAndRefresh, std::nullopt, std::nullopt}));
}

// A bridge path holding a byte that is not UTF-8 makes install fail with illegal_byte_sequence
// before any file exists.
TEST(StatusLineIntegrationTest, ADataDirectoryThatIsNotUtf8IsRefused) {
  Sandbox box;
  // A copy, so the sandbox's own integration keeps its paths.
  Integration integration = box.integration;
  integration.bridgeURL = box.dir / "caf\xE9/bin/ovel-bridge";
  auto error = integration.install(kT0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(box.files(), Sandbox::Files{});
}

// --- Rewriting a file the user owns

TEST(StatusLineIntegrationTest, RewriteKeepsPermissionsAndTheSymbolicLink) {
  // Settings reached through a relative symlink into dotfiles: connect and disconnect write the
  // target and keep both the link and the target's 0600, and the backup is a plain 0600 file.
  Sandbox box;
  fs::path target = box.dir / "dotfiles/claude-settings.json";
  test::writeText(target, kPaddingAndRefresh);
  ::chmod(target.c_str(), 0600);
  fs::create_directories(box.integration.settingsURL.parent_path());
  fs::create_symlink("../dotfiles/claude-settings.json", box.integration.settingsURL);
  // stat follows the link, so this reports the target's bits.
  auto mode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };

  expectSuccess(box.integration.install(kT0));
  EXPECT_TRUE(fs::is_symlink(box.integration.settingsURL));
  EXPECT_EQ(json(test::readText(target)).asObject()->at("statusLine"),
            box.expected(R"({"command": "@RELAY@", "padding": 0, "refreshInterval": 5, "type": "command"})"));
  EXPECT_EQ(mode(target), 0600u);
  // The backup is a plain copy, no more readable than the settings.
  EXPECT_FALSE(fs::is_symlink(box.integration.backupURL()));
  EXPECT_EQ(test::readText(box.integration.backupURL()), kPaddingAndRefresh);
  EXPECT_EQ(mode(box.integration.backupURL()), 0600u);

  expectSuccess(box.integration.uninstall());
  EXPECT_TRUE(fs::is_symlink(box.integration.settingsURL));
  EXPECT_EQ(json(test::readText(target)), json(kPaddingAndRefresh));
  EXPECT_EQ(mode(target), 0600u);
}

// For each setup and in both directions, the edit must fail with a named error and leave every
// file as it was; a link into a missing folder on disconnect counts as settings that run no relay.
TEST(StatusLineIntegrationTest, ReadOnlySettingsAndLinksIntoNowhereAreLeftAlone) {
  // A connect finds the user's line, a disconnect the relay.
  const std::string settings = R"({"statusLine": {"type": "command", "command": "@RELAY@"}, "model": "opus"})";
  // A record, so the disconnect runs have a connection to undo.
  const std::string record = R"({"installedAt": "2026-01-01T00:00:00Z", "originalStatusLine": {"command": "x"}})";
  enum class Setup { modeWithoutWrite, linkIntoMissingFolder, lockedFile };
  const struct {
    const char* name;
    Setup setup;
  } setups[] = {{"no write bit", Setup::modeWithoutWrite},
                {"a link into a missing folder", Setup::linkIntoMissingFolder},
                {"immutable for root, read-only for others", Setup::lockedFile}};
  for (const auto& [name, setup] : setups) {
    for (bool connecting : {true, false}) {
      SCOPED_TRACE(std::string(name) + (connecting ? ", connect" : ", disconnect"));
      Sandbox box;
      const Integration& integration = box.integration;
      const fs::path target = box.dir / "dotfiles/claude/settings.json";
      std::optional<test::LockedFile> locked;
      if (!connecting) test::writeText(integration.recordURL, record);
      // The link points at an absolute target whose folder is never made.
      if (setup == Setup::linkIntoMissingFolder) {
        fs::create_directories(integration.settingsURL.parent_path());
        fs::create_symlink(target, integration.settingsURL);
      } else {
        // Connecting finds the user's line, disconnecting finds this sandbox's relay.
        box.saveSettings(replaced(settings, kRelayMark, connecting ? "~/bin/s.sh" : box.relay()));
        // Leaves only the owner's read bit, 0400.
        if (setup == Setup::modeWithoutWrite) fs::permissions(integration.settingsURL, fs::perms::owner_read);
        else if (locked.emplace(integration.settingsURL); !locked->held()) GTEST_SKIP() << "cannot lock a file here";
      }
      const auto before = box.files();

      auto error = connecting ? integration.install(kT0) : integration.uninstall();
      ASSERT_TRUE(error);
      const std::string path = integration.settingsURL.string();
      if (setup == Setup::linkIntoMissingFolder && !connecting) {
        // Settings that are not there run no relay: nothing to give back.
        EXPECT_EQ(error, IntegrationError::settingsLeftAlone());
        EXPECT_FALSE(fs::exists(box.dir / "dotfiles")) << "no folder is made up";
        continue;
      }
      if (setup == Setup::linkIntoMissingFolder) {
        EXPECT_EQ(error, IntegrationError::brokenSettingsLink(integration.settingsURL, target));
        EXPECT_EQ(error->errorDescription(),
                  "Couldn't change " + path + ": it links to " + target.string() + ", in a folder that doesn't exist.");
        EXPECT_FALSE(fs::exists(box.dir / "dotfiles")) << "no folder is made up";
      } else {
        // A missing write bit and a locked file both give readOnlySettings.
        EXPECT_EQ(error, IntegrationError::readOnlySettings(integration.settingsURL));
        EXPECT_EQ(error->errorDescription(), "Couldn't change " + path + ": the file is read-only.");
      }
      EXPECT_EQ(box.files(), before);
    }
  }

  // A link into a folder that is there is followed, as before, even when
  // its file is yet to be made.
  Sandbox box;
  // The folder exists but the file does not; install creates it through the link.
  const fs::path target = box.dir / "dotfiles/claude-settings.json";
  fs::create_directories(target.parent_path());
  fs::create_directories(box.integration.settingsURL.parent_path());
  fs::create_symlink(target, box.integration.settingsURL);
  expectSuccess(box.integration.install(kT0));
  EXPECT_TRUE(fs::is_symlink(box.integration.settingsURL));
  EXPECT_EQ(json(test::readText(target)).asObject()->at("statusLine"),
            box.expected(R"({"command": "@RELAY@", "type": "command"})"));
}

// --- Another program writing the same settings

// Claude Code rewrites its file in place: truncated, then written. An edit
// that finds it empty or half written just after it changed waits for the
// rest, for a second at most.
TEST(StatusLineIntegrationTest, ASettingsFileBeingWrittenIsWaitedFor) {
  // The text the writer ends with; its first half alone is left unreadable in the third case.
  const std::string user = test::kUserSettings;
  struct Case {
    const char* name;
    std::string startsAs;                  // what the file holds when the connect starts
    std::optional<std::string> restLater;  // written in place 300 ms later
    bool connects;
  } cases[] = {
      {"truncated, then written", "", user, true},
      {"half written, then finished", user.substr(0, user.size() / 2), user.substr(user.size() / 2), true},
      {"half written for good", user.substr(0, user.size() / 2), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const Integration& integration = box.integration;
    test::writeText(integration.settingsURL, "{}");
    // O_TRUNC empties the file and marks it changed just now; the descriptor stays open so the
    // thread continues the same file.
    int fd = ::open(integration.settingsURL.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(writeAll(fd, c.startsAs));
    // Writes the rest 300 ms in, inside the one-second wait, while install runs.
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (c.restLater) { EXPECT_FALSE(writeAll(fd, *c.restLater)); }
    });
    auto error = integration.install(kT0);
    // Joined before close, since the thread writes through fd.
    writer.join();
    ::close(fd);

    if (!c.connects) {
      ASSERT_TRUE(error);
      // Once the wait runs out, install reports unreadableSettings and writes nothing.
      EXPECT_EQ(error->errorCase(), IntegrationError::Case::unreadableSettings);
      EXPECT_EQ(box.files(), (Sandbox::Files{c.startsAs, std::nullopt, std::nullopt}));
      continue;
    }
    expectSuccess(error);
    const JSONValue::Object settings = *box.settings().asObject();
    // Every user key from kUserKeys survives beside the relay line.
    for (const char* key : test::kUserKeys) EXPECT_TRUE(settings.count(key)) << key;
    EXPECT_EQ(settings.at("statusLine"), box.expected(R"({"command": "@RELAY@", "type": "command"})"));
    // The backup and the record hold what the user had, not the empty moment.
    EXPECT_EQ(box.files().backup, user);
    auto record = integration.readRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->originalStatusLine, json(R"({"type": "command", "command": "~/bin/status.sh"})"));
  }
}

// A stand-in for Claude Code writes the settings every 2 ms while connects
// and disconnects run: the user's members and the writer's always stay, and
// hardly an update of the writer's is set back, against hundreds by a plain
// rename (bench/settings_race runs longer).
TEST(StatusLineIntegrationTest, AnotherWriterLosesNothing) {
  using Style = test::SettingsWriter::Style;
  for (Style style : {Style::inPlace, Style::byRename}) {
    SCOPED_TRACE(style == Style::inPlace ? "in place" : "by rename");
    Sandbox box;
    // The bounds checked: no run without the user's keys, no failed operation, at least one edit
    // not turned away as busy, and at most 3 of the writer's updates set back.
    test::SettingsRace race = test::raceTheWriter(box.integration, style, 100);
    EXPECT_EQ(race.withoutKeys, 0);
    EXPECT_EQ(race.failed, 0) << race.firstFailure;
    EXPECT_LT(race.busy, race.operations) << "some edits get through";
    EXPECT_GT(race.writer.updates, 0);
    EXPECT_LE(race.writer.setBack, 3) << "of " << race.writer.updates;
  }
}

TEST(StatusLineIntegrationTest, GivingUpSaysWhy) {
  EXPECT_EQ(IntegrationError::settingsBusy().errorDescription(),
            "Claude Code is writing its settings right now. Try again in a moment.");
}

// --- The record and what the relay reads of it

TEST(StatusLineIntegrationTest, DownstreamCommandIsTheSavedUserCommand) {
  // Builds a record whose saved line has the given JSON text as its command.
  auto withCommand = [](const std::string& command) {
    return R"({"installedAt": "2026-01-01T00:00:00Z", "originalStatusLine": {"type": "command", "command": )" +
           command + "}}";
  };
  // downstreamCommand answers only from a record that decodes, with installedAt in whole-second Z
  // form on a real date and a saved object whose command is a UTF-8 string. A relay command gives
  // nullopt, an empty string comes back as is, and extra members are ignored.
  struct Case {
    std::optional<std::string> record;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {withCommand(R"("~/bin/status.sh --short")"), "~/bin/status.sh --short"},
      {withCommand(R"("")"), ""},
      {withCommand(R"("'/old/Ovel/bin/ovel-bridge' --chain")"), std::nullopt},
      {withCommand("42"), std::nullopt},
      {withCommand(R"({"a": 1})"), std::nullopt},
      {withCommand("null"), std::nullopt},
      {R"({"installedAt": "2026-01-01T00:00:00Z", "originalStatusLine": {"command": "x"}, "later": 1})", "x"},
      {R"({"installedAt": "2026-01-01T00:00:00.000Z", "originalStatusLine": {"command": "x"}})", std::nullopt},
      {R"({"installedAt": "2026-01-01T00:00:00+00:00", "originalStatusLine": {"command": "x"}})", std::nullopt},
      {R"({"installedAt": "2026-01-01t00:00:00Z", "originalStatusLine": {"command": "x"}})", std::nullopt},
      {R"({"installedAt": "2026-02-30T00:00:00Z", "originalStatusLine": {"command": "x"}})", std::nullopt},
      {R"({"installedAt": 1767225600, "originalStatusLine": {"command": "x"}})", std::nullopt},
      {R"({"originalStatusLine": {"command": "x"}})", std::nullopt},
      {R"({"installedAt": "2026-01-01T00:00:00Z"})", std::nullopt},
      {R"({"installedAt": "2026-01-01T00:00:00Z", "originalStatusLine": null})", std::nullopt},
      {R"({"installedAt": "2026-01-01T00:00:00Z", "originalStatusLine": "x"})", std::nullopt},
      {withCommand("\"caf\xE9\""), std::nullopt},  // not UTF-8
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    Sandbox box;
    if (c.record) test::writeText(box.integration.recordURL, *c.record);
    EXPECT_EQ(box.integration.downstreamCommand(), c.expected) << c.record.value_or("no record");
  }
}

TEST(StatusLineIntegrationTest, RecordRoundTripsInWholeSeconds) {
  const JSONValue statusLine = json(R"({"type": "command", "command": "/usr/local/bin/s.sh", "padding": 2})");
  // 0.75 s past kT0; the record keeps whole seconds, so decoding gives kT0 back.
  const Record record{statusLine, addSeconds(kT0, 0.75)};
  EXPECT_EQ(Record::decoded(record.encoded()), (Record{statusLine, kT0}));
  // A record with no saved line round-trips too.
  EXPECT_EQ(Record::decoded(Record{std::nullopt, kT0}.encoded()), (Record{std::nullopt, kT0}));
  const std::string bytes = record.encoded();
  EXPECT_NE(bytes.find("\\/usr\\/local\\/bin\\/s.sh"), std::string::npos) << bytes;
  // Every '/' in the record must follow a backslash.
  for (std::size_t at = bytes.find('/'); at != std::string::npos; at = bytes.find('/', at + 1))
    EXPECT_EQ(bytes[at - 1], '\\') << bytes;
  // Unlike the settings, the record ends without a line feed.
  EXPECT_NE(bytes.back(), '\n');
}

// --- The relay command and where the settings live

TEST(StatusLineIntegrationTest, RelayCommandQuotesThePath) {
  EXPECT_EQ(Integration::relayCommand("/home/a/.local/share/Ovel/bin/ovel-bridge"),
            "'/home/a/.local/share/Ovel/bin/ovel-bridge' --chain");
  // A quote in the path ends the single-quoted text, adds an escaped quote and reopens it, so it's
  // becomes it'\''s.
  EXPECT_EQ(Integration::relayCommand("/tmp/it's/bin/ovel-bridge"), "'/tmp/it'\\''s/bin/ovel-bridge' --chain");
  // namesRelay recognises what relayCommand builds.
  EXPECT_TRUE(Integration::namesRelay(Integration::relayCommand("/x/bin/ovel-bridge")));
}

TEST(StatusLineIntegrationTest, TheShellRunsTheRelayWhateverTheFolderIsCalled) {
  TempDir dir;
  // The folder name holds a quote, $HOME, backticks, double quotes, a backslash and a newline,
  // each of which the shell would act on if unquoted.
  fs::path bridge = dir / "it's $HOME `id` \"q\" \\ \n x/bin/ovel-bridge";
  // The script prints $0 and each argument followed by |, showing exactly what the shell passed.
  test::writeText(bridge, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\"\n");
  ::chmod(bridge.c_str(), 0755);

  std::string command = Integration::relayCommand(bridge);
  // popen runs the text through /bin/sh.
  FILE* shell = ::popen(command.c_str(), "r");
  ASSERT_TRUE(shell);
  std::string output;
  char buffer[256];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, shell)) output.append(buffer, count);
  EXPECT_EQ(::pclose(shell), 0);
  // The path arrives unchanged as $0 and --chain as the only argument.
  EXPECT_EQ(output, bridge.string() + "|--chain|");
}

// CLAUDE_CONFIG_DIR picks the folder, with a leading ~ expanded from HOME; unset or empty means
// HOME/.claude.
TEST(StatusLineIntegrationTest, SettingsLiveWhereClaudeCodeLooks) {
  ScopedEnv home("HOME", "/h");
  struct Case {
    std::optional<std::string> configDir;
    const char* folder;
  } cases[] = {
      {std::nullopt, "/h/.claude"},
      {"", "/h/.claude"},  // empty counts as unset, as for Claude Code
      {"~/alt", "/h/alt"},
      {"/srv/claude", "/srv/claude"},
  };
  for (const auto& c : cases) {
    ScopedEnv configDir("CLAUDE_CONFIG_DIR", c.configDir);
    EXPECT_EQ(claudeConfigDirectory(), fs::path(c.folder)) << c.configDir.value_or("unset");
    EXPECT_EQ(Integration::defaultSettingsURL(), fs::path(c.folder) / "settings.json");
  }

  // standard() takes the settings from the config folder and the record and bridge from OVEL_HOME;
  // the backup is the settings path with .ovel-backup added.
  ScopedEnv ovelHome("OVEL_HOME", "/data");
  ScopedEnv configDir("CLAUDE_CONFIG_DIR", std::nullopt);
  Integration standard = Integration::standard();
  EXPECT_EQ(standard.settingsURL, fs::path("/h/.claude/settings.json"));
  EXPECT_EQ(standard.recordURL, fs::path("/data/integration.json"));
  EXPECT_EQ(standard.bridgeURL, fs::path("/data/bin/ovel-bridge"));
  EXPECT_EQ(standard.backupURL(), fs::path("/h/.claude/settings.json.ovel-backup"));
}

}  // namespace
}  // namespace ovel
