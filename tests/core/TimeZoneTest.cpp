// Local times in zones read from zone files: the closing rule that "slim"
// files leave every later year to, the choices for skipped and repeated
// wall times, and which zone the machine's is.
#include "core/support/TimeZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "core/claude/UsageCommandParser.h"
#include "core/support/ZoneFile.h"
#include "support/TestSupport.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using Change = PosixZoneRule::Change;

// Turns an ISO instant literal into a Date; callers pass only literals that parse, because the
// parsed result is dereferenced directly.
Date at(const char* iso) { return *parseIsoDate(iso); }

// Two zones of our own, with rules only from the years they last changed.
constexpr const char* kZoneSource = R"(
Rule	EU	1981	max	-	Mar	lastSun	 1:00u	1:00	S
Rule	EU	1981	1995	-	Sep	lastSun	 1:00u	0	-
Rule	EU	1996	max	-	Oct	lastSun	 1:00u	0	-
Zone	Test/Berlin	1:00	EU	CE%sT
Rule	US	2007	max	-	Mar	Sun>=8	2:00	1:00	D
Rule	US	2007	max	-	Nov	Sun>=1	2:00	0	S
Zone	Test/New_York	-5:00	US	E%sT
# Last changed in November: a standard offset of its own for the weeks
# after the US rule's November change, then that rule again.
Zone	Test/Juarez	-7:00	US	M%sT	2022 Oct 30 2:00
			-6:00	-	CST	2022 Nov 30 0:00
			-7:00	US	M%sT
# Summer time began late in 2012, the year its closing rule took effect.
Rule	Cuba	2009	2010	-	Mar	Sun>=8	0:00s	1:00	D
Rule	Cuba	2009	2010	-	Oct	lastSun	0:00s	0	S
Rule	Cuba	2011	only	-	Mar	Sun>=15	0:00s	1:00	D
Rule	Cuba	2011	only	-	Nov	13	0:00s	0	S
Rule	Cuba	2012	only	-	Apr	1	0:00s	1:00	D
Rule	Cuba	2012	max	-	Nov	Sun>=1	0:00s	0	S
Rule	Cuba	2013	max	-	Mar	Sun>=8	0:00s	1:00	D
Zone	Test/Havana	-5:00	Cuba	C%sT
# Southern zones, whose summer time spans New Year. The rules last changed
# in 2008, the autumn change first: the file lists it last.
Rule	AU	1987	2007	-	Oct	lastSun	2:00s	1:00	D
Rule	AU	1990	2007	-	Mar	lastSun	2:00s	0	S
Rule	AU	2008	max	-	Apr	Sun>=1	2:00s	0	S
Rule	AU	2008	max	-	Oct	Sun>=1	2:00s	1:00	D
Zone	Test/Sydney	10:00	AU	AE%sT
# West of Greenwich, the offset last changed with a spring change: the file's
# last is a start of summer time, which its closing rule ends the next year.
Rule	CL	2000	max	-	Oct	Sun>=9	4:00u	1:00	-
Rule	CL	2000	max	-	Mar	Sun>=9	3:00u	0	-
Zone	Test/Santiago	-5:00	CL	-05/-04	2005 Oct  9 4:00u
			-4:00	CL	-04/-03
)";

// The zones compiled as slim files into a folder that TZDIR names.
class SlimZonesTest : public ::testing::Test {
 protected:
  // Writes the zone source, then compiles it with zic in slim mode into folder/zoneinfo. The paths
  // are single-quoted so that spaces survive the shell. A failing zic stops the test and prints
  // the command it ran.
  void SetUp() override {
    test::writeText(folder / "zones.txt", kZoneSource);
    std::string command = "zic -b slim -d '" + (folder / "zoneinfo").string() + "' '" +
                          (folder / "zones.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Declared before zoneFolder so that it is constructed first: zoneFolder's initializer already
  // uses its path.
  TempDir folder;
  // Points TZDIR at the compiled folder, so names such as Test/Berlin resolve to the slim files;
  // the variable's previous value comes back when the fixture is destroyed.
  ScopedEnv zoneFolder{"TZDIR", (folder / "zoneinfo").string()};
};

// A slim file stops listing transitions in the years when its rules last changed. Here every
// listed transition falls before 2010, and a closing rule with daylight time must be present to
// cover the years after. A file with no listed transitions passes on the closing rule alone.
TEST_F(SlimZonesTest, FilesListNoChangeOfRecentYears) {
  for (const char* name : {"Test/Berlin", "Test/New_York"}) {
    auto file = ZoneFile::parse(test::readText(folder / "zoneinfo" / name));
    ASSERT_TRUE(file) << name;
    ASSERT_TRUE(file->closing && file->closing->daylight) << name;
    if (!file->transitions.empty()) {
      EXPECT_LT(file->transitions.back().at, secondsSince1970(at("2010-01-01T00:00:00Z")));
    }
  }
}

// Berlin's summer time is UTC+2, so noon UTC reads 14. The March change at 1:00u turns 00:59:59Z
// into 01:59:59 and 01:00Z into 03:00. In October both 00:59:59Z (CEST) and 01:00Z (CET) read hour
// 2. New York reads 7 in EST and 8 in EDT, including 2099.
TEST_F(SlimZonesTest, SummerTimeComesFromTheClosingRule) {
  const struct {
    const char* zone;
    const char* instant;
    int hour;
  } cases[] = {
      {"Test/Berlin", "1990-07-01T12:00:00Z", 14},  // a change the file lists
      {"Test/Berlin", "2026-01-15T12:00:00Z", 13},  {"Test/Berlin", "2026-07-01T12:00:00Z", 14},
      {"Test/Berlin", "2038-07-01T12:00:00Z", 14},  {"Test/Berlin", "2026-03-29T00:59:59Z", 1},
      {"Test/Berlin", "2026-03-29T01:00:00Z", 3},   {"Test/Berlin", "2026-10-25T00:59:59Z", 2},
      {"Test/Berlin", "2026-10-25T01:00:00Z", 2},   {"Test/New_York", "2026-01-15T12:00:00Z", 7},
      {"Test/New_York", "2026-07-01T12:00:00Z", 8}, {"Test/New_York", "2099-07-01T12:00:00Z", 8},
  };
  for (const auto& c : cases) {
    // A null result means the name resolved to no zone.
    const TimeZone* zone = knownZone(c.zone);
    ASSERT_TRUE(zone) << c.zone;
    EXPECT_EQ(localTime(at(c.instant), *zone).hour, c.hour) << c.zone << " at " << c.instant;
  }
}

// In the year of its last listed change the closing rule holds only after
// that change: none of its earlier changes that year may undo a listed one.
TEST_F(SlimZonesTest, ClosingRuleStartsAtTheLastListedChange) {
  // Juarez worked through: CST (-6) from Oct 30 keeps 09:00Z on Nov 6 at 03:00, although the US
  // rule turns back that day. MST from Nov 30 gives 12:00Z minus 7, which is 05. Havana changes at
  // 0:00 standard, which is 05:00Z, so on Nov 4 both instants read hour 0. Sydney's April change
  // at 2:00s is 16:00Z the day before. Santiago moves from -05 straight to -03 at 04:00Z.
  const struct {
    const char* zone;
    const char* instant;
    int day, hour;
  } cases[] = {
      {"Test/Juarez", "2022-10-30T07:59:59Z", 30, 1},  // MDT
      {"Test/Juarez", "2022-10-30T08:00:00Z", 30, 2},  // CST
      {"Test/Juarez", "2022-11-06T09:00:00Z", 6, 3},   // the US rule turns back, CST stays
      {"Test/Juarez", "2022-11-29T12:00:00Z", 29, 6},
      {"Test/Juarez", "2022-11-30T12:00:00Z", 30, 5},  // MST, the last listed change
      {"Test/Juarez", "2023-03-12T09:00:00Z", 12, 3},  // MDT by the closing rule
      {"Test/Juarez", "2023-11-05T09:00:00Z", 5, 2},
      {"Test/Havana", "2012-03-20T12:00:00Z", 20, 7},  // still CST: no Mar Sun>=8 in 2012
      {"Test/Havana", "2012-04-01T04:59:59Z", 31, 23},
      {"Test/Havana", "2012-04-01T05:00:00Z", 1, 1},
      {"Test/Havana", "2012-11-04T04:59:59Z", 4, 0},
      {"Test/Havana", "2012-11-04T05:00:00Z", 4, 0},  // the last listed change
      {"Test/Havana", "2013-03-10T04:59:59Z", 9, 23},
      {"Test/Havana", "2013-03-10T05:00:00Z", 10, 1},
      {"Test/Sydney", "2008-04-05T15:59:59Z", 6, 2},  // AEDT
      {"Test/Sydney", "2008-04-05T16:00:00Z", 6, 2},  // AEST, the last listed change
      {"Test/Sydney", "2008-10-04T16:00:00Z", 5, 3},  // AEDT by the closing rule
      {"Test/Sydney", "2009-01-15T12:00:00Z", 15, 23},
      {"Test/Santiago", "2005-10-09T03:59:59Z", 8, 22},  // -05
      {"Test/Santiago", "2005-10-09T04:00:00Z", 9, 1},   // -03, the last listed change
      {"Test/Santiago", "2006-01-15T12:00:00Z", 15, 9},
      {"Test/Santiago", "2006-03-12T04:00:00Z", 12, 0},  // -04 by the closing rule
  };
  for (const auto& c : cases) {
    LocalTime local = localTime(at(c.instant), *knownZone(c.zone));
    EXPECT_EQ(local.day, c.day) << c.zone << " at " << c.instant;
    EXPECT_EQ(local.hour, c.hour) << c.zone << " at " << c.instant;
  }
}

// The C library reads the same slim files: every hour of forty years agrees,
// the years of each zone's last listed change among them.
TEST_F(SlimZonesTest, LocalTimesAgreeWithTheCLibrary) {
  // Each zone is checked hour by hour against the C library reading the same compiled file.
  for (const char* name :
       {"Test/Berlin", "Test/New_York", "Test/Juarez", "Test/Havana", "Test/Sydney", "Test/Santiago"}) {
    const TimeZone* zone = knownZone(name);
    ASSERT_TRUE(zone) << name;
    // A leading colon makes the C library read TZ as a file path. tzset is needed after changing
    // TZ because localtime_r is not required to notice the change on its own.
    ScopedEnv tz("TZ", ":" + (folder / "zoneinfo" / name).string());
    ::tzset();
    // Every mismatch is counted, but only the first three are reported, which keeps a wrong zone
    // from flooding the output.
    int differing = 0;
    for (std::time_t seconds = 631152000; seconds < 1893456000; seconds += 3600) {  // 1990 to 2030
      std::tm theirs{};
      ::localtime_r(&seconds, &theirs);
      LocalTime ours = localTime(dateFromSeconds1970(static_cast<double>(seconds)), *zone);
      if (ours.day != theirs.tm_mday || ours.hour != theirs.tm_hour) {
        if (++differing <= 3)
          ADD_FAILURE() << name << " at " << seconds << ": " << ours.hour << " against " << theirs.tm_hour;
      }
    }
    EXPECT_EQ(differing, 0) << name;
  }
  ::tzset();
}

// Skipped wall times give the instant of the change. Berlin's 02:30 on Mar 29 does not exist, so
// the result is 01:00Z. Repeated ones give the earlier reading: 02:30 on Oct 25 occurs at 00:30Z
// (CEST) and 01:30Z (CET), and 00:30Z wins. Out-of-range parts carry over: Feb 31 is Mar 3, and
// hour 25 gives Mar 4 01:00 CET, which is 00:00Z.
TEST_F(SlimZonesTest, SkippedTimesTakeTheChangeAndRepeatedOnesTheEarlierInstant) {
  const struct {
    const char* zone;
    int year, month, day, hour, minute;
    const char* instant;
  } cases[] = {
      {"Test/Berlin", 2026, 7, 1, 12, 0, "2026-07-01T10:00:00Z"},
      {"Test/Berlin", 2026, 3, 29, 2, 30, "2026-03-29T01:00:00Z"},
      {"Test/Berlin", 2026, 10, 25, 2, 30, "2026-10-25T00:30:00Z"},
      {"Test/Berlin", 2026, 2, 31, 25, 0, "2026-03-04T00:00:00Z"},  // parts roll over
      {"Test/New_York", 2026, 3, 8, 2, 30, "2026-03-08T07:00:00Z"},
      {"Test/New_York", 2026, 11, 1, 1, 30, "2026-11-01T05:30:00Z"},
      {"Test/New_York", 2040, 7, 4, 9, 0, "2040-07-04T13:00:00Z"},
  };
  for (const auto& c : cases) {
    auto date = wallClockDate(*knownZone(c.zone), c.year, c.month, c.day, c.hour, c.minute);
    ASSERT_TRUE(date) << c.zone << " " << c.instant;
    EXPECT_EQ(isoString(*date), c.instant) << c.zone;
  }
}

// A zone named in the text overrides the "UTC" argument, so July 1:30pm in EDT is 17:30Z and
// November's, in EST, is 18:30Z.
TEST_F(SlimZonesTest, ResetTimesNamingTheZoneKeepSummerTime) {
  const Date now = at("2026-03-03T18:00:00Z");
  EXPECT_EQ(UsageCommandParser::parseResetTime("Jul 20, 1:30pm (Test/New_York)", now, "UTC"),
            at("2026-07-20T17:30:00Z"));
  EXPECT_EQ(UsageCommandParser::parseResetTime("Nov 20, 1:30pm (Test/New_York)", now, "UTC"),
            at("2026-11-20T18:30:00Z"));
  // The machine's zone set by $TZ, as a name or as a path.
  for (const std::string& tz : {std::string("Test/Berlin"), ":" + (folder / "zoneinfo/Test/Berlin").string()}) {
    // With no zone in the text and none passed, the machine's zone from TZ applies: Aug 1 9am in
    // CEST is 07:00Z.
    ScopedEnv machine("TZ", tz);
    EXPECT_EQ(UsageCommandParser::parseResetTime("Aug 1 at 9am", now), at("2026-08-01T07:00:00Z")) << tz;
  }
}

// The link's relative target resolves against the link's own folder. Returning to Berlin for the
// third case shows that the first reading was not simply kept.
TEST_F(SlimZonesTest, MachineZoneFollowsItsLinkWhenRetargeted) {
  const fs::path link = folder / "localtime";
  ScopedEnv machine("TZ", ":" + link.string());
  const struct {
    const char* target;
    int hour;
  } cases[] = {{"Test/Berlin", 14}, {"Test/New_York", 8}, {"Test/Berlin", 14}};
  for (const auto& c : cases) {
    fs::remove(link);
    fs::create_symlink(fs::path("zoneinfo") / c.target, link);
    EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z")).hour, c.hour) << c.target;
  }
}

// A copied /etc/localtime replaced or rewritten under a running reader is
// read again at the next check, and not looked at before it.
TEST_F(SlimZonesTest, APlainZoneFileChangedUnderARunningReaderIsReadAgain) {
  const fs::path plain = folder / "localtime";
  // The reader's clock is this variable, captured by reference, so each step sets the time that
  // zone() sees. Each step's offset counts from the clock's epoch.
  std::chrono::steady_clock::time_point now{};
  // The checks fall at 0, 3, 6 seconds and so on. The changes at 2 and 4 seconds come between
  // checks and must stay unseen until the next one.
  FollowedZoneFile machine(plain, [&] { return now; });
  // Copies to a side file and renames it over the target, so the path changes to a new file in one
  // step.
  const auto replace = [&](const char* zone) {
    fs::copy_file(folder / "zoneinfo" / zone, folder / "localtime.new", fs::copy_options::overwrite_existing);
    fs::rename(folder / "localtime.new", plain);
  };
  // Rewrites the same file's contents in place, unlike replace, which swaps in another file.
  const auto rewrite = [&](const char* zone) { test::writeText(plain, test::readText(folder / "zoneinfo" / zone)); };
  using std::chrono::seconds;
  const struct {
    const char* step;
    std::function<void()> change;
    seconds at;
    int hour;  // at noon UTC on 1 July; -1 for no zone
  } steps[] = {
      {"no file", [] {}, seconds(0), -1},
      {"put in place before the next check", [&] { replace("Test/Berlin"); }, seconds(2), -1},
      {"the next check", [] {}, seconds(3), 14},
      {"replaced", [&] { replace("Test/New_York"); }, seconds(4), 14},
      {"replaced, next check", [] {}, seconds(6), 8},
      {"rewritten in place", [&] { rewrite("Test/Berlin"); }, seconds(9), 14},
      {"halfway written", [&] { fs::resize_file(plain, 10); }, seconds(12), 14},
      {"written out", [&] { rewrite("Test/New_York"); }, seconds(15), 8},
      {"gone", [&] { fs::remove(plain); }, seconds(18), 8},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.change();
    // The change comes first and the clock is moved after it, so the read at this time can see
    // what the step did.
    now = std::chrono::steady_clock::time_point(step.at);
    const TimeZone* zone = machine.zone();
    // A 10-byte file cannot be parsed and a removed one cannot be read; in both cases the zone
    // read last stays in use.
    EXPECT_EQ(zone ? localTime(at("2026-07-01T12:00:00Z"), *zone).hour : -1, step.hour);
  }
}

// The machine's zone from a plain file that $TZ names is followed the same way.
TEST_F(SlimZonesTest, MachineZoneFromAPlainFileIsFollowed) {
  // A copied zone file rather than a link, named by TZ as a path; Berlin in July reads 14.
  const fs::path plain = folder / "plain-localtime";
  fs::copy_file(folder / "zoneinfo/Test/Berlin", plain);
  ScopedEnv machine("TZ", ":" + plain.string());
  EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z")).hour, 14);
}

TEST(TimeZoneTest, SystemZoneFilesHonourTheirClosingRulePastTheirLastListedChange) {
  // Debian's files list changes up to 2037; July 2038 is summer time all the same.
  EXPECT_EQ(localTime(at("2038-07-01T12:00:00Z"), "Europe/Berlin").hour, 14);
  // January 2038 falls outside summer time, so it reads CET, UTC+1.
  EXPECT_EQ(localTime(at("2038-01-01T12:00:00Z"), "Europe/Berlin").hour, 13);
  EXPECT_EQ(localTime(at("2050-07-01T12:00:00Z"), "America/New_York").hour, 8);
}

TEST(TimeZoneTest, MachineZoneFollowsTz) {
  {
    // A POSIX rule string as TZ: M3.2.0 is the second Sunday of March and M11.1.0 the first Sunday
    // of November. July is UTC-4 (hour 8) and January UTC-5 (hour 7).
    ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");  // a rule with no file behind it
    EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z")).hour, 8);
    EXPECT_EQ(localTime(at("2026-01-01T12:00:00Z")).hour, 7);
  }
  {
    ScopedEnv tz("TZ", "Asia/Tokyo");
    EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z")).hour, 21);
    // An unknown zone name falls back to the machine's zone, Tokyo at UTC+9, while a known one is
    // used as given.
    EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z"), "No/Such_Zone").hour, 21);
    EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z"), "Europe/Berlin").hour, 14);
  }
  // An empty TZ reads as UTC.
  ScopedEnv tz("TZ", "");
  EXPECT_EQ(localTime(at("2026-07-01T12:00:00Z")).hour, 12);
}

TEST(TimeZoneTest, OnlyZoneIdsNameFiles) {
  EXPECT_TRUE(isKnownZone("UTC"));
  EXPECT_TRUE(isKnownZone("America/Argentina/Buenos_Aires"));
  // Rejected: empty names, bare abbreviations, absolute paths, any ".." component, folders such as
  // "Europe", table files, and names with trailing text.
  for (const char* name : {"", "PST", "/etc/localtime", "../zoneinfo/UTC", "Europe/../UTC", "Europe", "zone1970.tab",
                           "Europe/Berlin extra"})
    EXPECT_FALSE(isKnownZone(name)) << name;
}

TEST(TimeZoneTest, LocalTimesOutsideTheCalendarAreClampedNotUndefined) {
  // Far-off instants clamp to years 0 and 9999 instead of overflowing the calendar.
  EXPECT_EQ(localTime(dateFromSeconds1970(1e300), "UTC").year, 9999);
  EXPECT_EQ(localTime(dateFromSeconds1970(-1e300), "UTC").year, 0);
}

TEST(PosixZoneRuleTest, ReadsTheClosingRulesOfZoneFiles) {
  // A change on a month, week and weekday, as in M3.5.0, at a time of day in seconds.
  auto monthly = [](int month, int week, int weekday, int seconds) {
    return Change{Change::Day::monthWeekDay, 0, month, week, weekday, seconds};
  };
  // A change on a day number of the year; month, week and weekday are fixed at 1, 1 and 0 for
  // these forms.
  auto yearly = [](Change::Day day, int number, int seconds) { return Change{day, number, 1, 1, 0, seconds}; };
  using Daylight = PosixZoneRule::Daylight;
  // POSIX offsets count west as positive, so "CET-1" stores +3600 and "EST5" -18000. Daylight time
  // defaults to one hour more than standard, and change times default to 2:00, which is 7200.
  // "/26" gives 93600, "/-2" gives -7200, and "J60/1:30:15" gives 5415. "IST-1GMT0" has daylight
  // time behind standard time. The rejected cases include names under three letters, a missing
  // offset, month 13, a trailing comma, J0, and an unclosed quote.
  const struct {
    const char* text;
    std::optional<PosixZoneRule> rule;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       PosixZoneRule{3600, Daylight{7200, monthly(3, 5, 0, 7200), monthly(10, 5, 0, 10800)}}},
      {"EST5EDT,M3.2.0,M11.1.0",
       PosixZoneRule{-18000, Daylight{-14400, monthly(3, 2, 0, 7200), monthly(11, 1, 0, 7200)}}},
      {"IST-2IDT,M3.4.4/26,M10.5.0",
       PosixZoneRule{7200, Daylight{10800, monthly(3, 4, 4, 93600), monthly(10, 5, 0, 7200)}}},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
       PosixZoneRule{-10800, Daylight{-7200, monthly(3, 5, 0, -7200), monthly(10, 5, 0, -3600)}}},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", PosixZoneRule{3600, Daylight{0, monthly(10, 5, 0, 7200), monthly(3, 5, 0, 3600)}}},
      {"XXX3YYY2:30,J60/1:30:15,300", PosixZoneRule{-10800, Daylight{-9000, yearly(Change::Day::julianNoLeap, 60, 5415),
                                                                     yearly(Change::Day::zeroBased, 300, 7200)}}},
      {"<+0330>-3:30", PosixZoneRule{12600, std::nullopt}},
      {"UTC0", PosixZoneRule{0, std::nullopt}},
      {"EST5EDT", std::nullopt},  // daylight time without its dates
      {"5", std::nullopt},
      {"ES5", std::nullopt},
      {"EST", std::nullopt},
      {"EST5EDT,M13.1.0,M11.1.0", std::nullopt},
      {"EST5EDT,M3.2.0,M11.1.0,", std::nullopt},
      {"EST5EDT,J0,J365", std::nullopt},
      {"<+03", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PosixZoneRule::parse(c.text), c.rule) << c.text;
}

// Uses the system's Berlin file. The cuts are empty, the 4-byte magic alone, the 44-byte header
// with no data, and half the file; none may parse.
TEST(ZoneFileTest, MalformedFilesGiveNothing) {
  std::string bytes = test::readText("/usr/share/zoneinfo/Europe/Berlin");
  ASSERT_TRUE(ZoneFile::parse(bytes));
  for (std::size_t cut : {0ul, 4ul, 44ul, bytes.size() / 2}) EXPECT_FALSE(ZoneFile::parse(bytes.substr(0, cut))) << cut;
  std::string wrongMagic = bytes;
  // Any change to the leading magic is rejected.
  wrongMagic[0] = 'X';
  EXPECT_FALSE(ZoneFile::parse(wrongMagic));
}

}  // namespace
}  // namespace ovel
