/*
 * Checks the way a serial number is exchanged for a WWN through an outside client program:
 * accepting the serial, building the arguments, finding and running the client, reading its answer
 * and storing the WWN. MesClientArgs feeds RunMesExchange, which returns both how the process
 * ended and the parsed answer. The parser is also tested on plain texts, with no process involved.
 * The last test writes to the tables tbl_PortWWN and PortDevInfo, which are shared by the whole
 * process.
 */
#include "run/production/MesExchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <unistd.h>

#include "QVLib/ports/PortScan.h"
#include "run/production/PanelArrays.h"

// Accepted are exactly 12 characters with a digit first, an upper-case letter second and a 2 in
// fifth place. Lower case is allowed further on, as 9Z002zzzzzzz shows.
TEST(MesExchange, SerialRuleTable) {
  struct Case { const char* sn; bool ok; } cases[] = {
      {"1A342BCDEFGH", true}, {"9Z002zzzzzzz", true},
      {"1A342BCDEFG", false},  {"1A342BCDEFGHI", false},  // 11 and 13 characters
      {"1a342BCDEFGH", false}, {"AA342BCDEFGH", false},   // 2nd lower-case, 1st no digit
      {"1A343BCDEFGH", false}, {"", false},               // 5th not 2
  };
  for (const Case& c : cases) EXPECT_EQ(MesSerialAccepted(c.sn), c.ok) << c.sn;
}

TEST(MesExchange, ClientArgumentsCarryTheRequestAsOneWord) {
  EXPECT_EQ(MesClientArgs("/opt/mes/client", "1A342BCDEFGH", "10.0.0.7"),
            (std::vector<std::string>{"/opt/mes/client", "{name=GET_WWN}{value=SN:1A342BCDEFGH@IP:10.0.0.7}"}));
}

// Words are joined with a blank before each, hence the leading blank in " plain text]". A WWN
// needs 16 hex digits in either case: 15 digits or a G make it an error, but the text found is
// still returned in wwn. So callers must go by kind and not by whether wwn is filled.
TEST(MesExchange, AnswerTable) {
  using K = MesAnswer::Kind;
  const std::string longWord(1500, 'w');
  struct Case { std::string output; K kind; std::string wwn, message; } cases[] = {
      {"{x}\nMES_OK:0123456789abcdef ]} more", K::Ok, "0123456789abcdef", ""},
      {"{r=MES_ERROR:no lot]}", K::Error, "", "MES_ERROR:no lot"},
      {"a]}MES_ERROR:late", K::Error, "", ""},                          // "]}" before MES_ERROR
      {"plain text]} after", K::Error, "", " plain text]"},              // neither: from the start to the "]"
      {"MES_ERROR:cut short", K::Error, "", "MES_ERROR:cut short"},      // no "]}": to the end
      {"MES_OK:0123456789ABCDE", K::Error, "0123456789ABCDE", "MES WWN format fail: 0123456789ABCDE"},
      {"MES_OK:0123456789ABCDEG]}", K::Error, "0123456789ABCDEG", "MES WWN format fail: 0123456789ABCDEG"},
      {"MES_OK", K::Error, "", "MES WWN format fail: "},
      {"", K::NoAnswer, "", ""},
      {" \n\t ", K::NoAnswer, "", ""},
  };
  for (const Case& c : cases) {
    const MesAnswer a = ParseMesAnswer(c.output);
    EXPECT_EQ(a.kind, c.kind) << c.output;
    EXPECT_EQ(a.wwn, c.wwn) << c.output;
    EXPECT_EQ(a.message, c.message) << c.output;
  }
  // Words are cut to 1023 characters; reading stops after the "]}" word.
  EXPECT_EQ(MesAnswerText(longWord + " b]} c"), " " + longWord.substr(0, 1023) + " b]}");
}

TEST(MesExchange, ClientPathIsTheSettingOrTheClientBesideTheProgram) {
  // The process number in the folder's name keeps test runs at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("mes_path_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ini = dir / "ZARODU.ini";
  std::ofstream(ini) << "[Setting]\r\nEnBarCode=1\r\n";
  EXPECT_EQ(MesClientPath(ini, "/prog"), std::filesystem::path("/prog/Qelbarn.exe"));
  std::ofstream(ini) << "[Setting]\r\nMesClientPath=/opt/mes/client\r\n";
  EXPECT_EQ(MesClientPath(ini, "/prog"), std::filesystem::path("/opt/mes/client"));
  std::filesystem::remove_all(dir);
}

TEST(MesExchange, StandInClientAnswers) {
  using K = MesAnswer::Kind;
  // The serials differ in their last character alone, and the client answers by it. A time-out
  // counts as no answer, not as an error.
  struct Case { const char* sn; K kind; const char* wwn; bool timedOut; } cases[] = {
      {"1A342BCDEFG1", K::Ok, "0123456789ABCDEF", false},
      {"1A342BCDEFG2", K::Error, "", false},
      {"1A342BCDEFG3", K::NoAnswer, "", false},
      {"1A342BCDEFG4", K::NoAnswer, "", true},  // hangs past the time-out
      {"1A342BCDEFG5", K::Error, "0123456789ABCDEZ", false},
  };
  for (const Case& c : cases) {
    // Only the hanging client meets the short time-out; the others get room
    // to start on a loaded machine.
    const auto limit = std::chrono::milliseconds(c.timedOut ? 1500 : 30000);
    const MesRun r = RunMesExchange(MesClientArgs(PELTRIX_MES_STANDIN, c.sn, "10.0.0.7"), {}, limit);
    EXPECT_TRUE(r.run.started) << c.sn;
    EXPECT_EQ(r.answer.kind, c.kind) << c.sn;
    EXPECT_EQ(r.answer.wwn, c.wwn) << c.sn;
    EXPECT_EQ(r.run.timedOut, c.timedOut) << c.sn;
  }
  // A client that is not there is refused before it is started, and named.
  const MesRun missing = RunMesExchange(MesClientArgs("/no/such/client", "1A342BCDEFG1", "1.2.3.4"), {});
  // A client that never ran still gives an answer of kind Error with a text, so a caller can show
  // the message without looking at the run.
  EXPECT_FALSE(missing.run.started);
  EXPECT_EQ(missing.answer.kind, MesAnswer::Kind::Error);
  EXPECT_EQ(missing.answer.message, "The program \"/no/such/client\" is not started: it is not there.");
}

TEST(MesExchange, WwnStoredOverAZeroedEntry) {
  // Filled with x so that leftovers show. The WWN takes 0 to 15 and its end mark 16, so a 0 at 17
  // proves that the entry is cleared beyond the text.
  std::memset(tbl_PortWWN[5], 'x', PORT_WWN_SIZE);
  std::memset(PortDevInfo[5].sWWN, 0, sizeof PortDevInfo[5].sWWN);
  EXPECT_TRUE(StoreMesWwn(5, "0123456789ABCDEF"));
  EXPECT_STREQ(tbl_PortWWN[5], "0123456789ABCDEF");
  EXPECT_EQ(tbl_PortWWN[5][17], 0);
  EXPECT_STREQ(PortDevInfo[5].sWWN, "0123456789ABCDEF");
  // MAX_PORT_NUM is one past the last port and must be refused.
  EXPECT_FALSE(StoreMesWwn(MAX_PORT_NUM, "0123456789ABCDEF"));
}
