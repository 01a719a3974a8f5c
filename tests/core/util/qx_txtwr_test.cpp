// Text writers: indentation, the wrapping rule at a small width, the string-list, file and
// in-memory text targets.
#include "core/util/qx_txtwr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using core::TBufferTextWriter;
using core::TFileTextWriter;
using core::TStringsTextWriter;
using Lines = std::vector<std::string>;

TEST(TextWriter, StartState) {
  TStringsTextWriter w;
  // The default width is far beyond an ordinary line, so the wrapping tests set a small width of
  // their own.
  EXPECT_EQ(w.Width(), 12000);
  EXPECT_EQ(w.Indent(), 0);
  EXPECT_EQ(w.Column(), 0);
  EXPECT_TRUE(w.Enabled());
  EXPECT_TRUE(w.OwnsLines());
}

TEST(TextWriter, WrapsALongPieceAtTheLastWrapCharacter) {
  TStringsTextWriter w;
  w.SetWidth(20);
  w.IncIndent();
  const std::string piece = "alpha beta,gamma+delta epsi";  // 27 characters
  ASSERT_EQ(piece.size(), 27u);
  w.Write(piece);
  // Room for 18 characters after the indentation; the last wrap character among them is '+'.
  EXPECT_EQ(w.Lines(), (Lines{"  alpha beta,gamma+", "  delta epsi"}));
  // The column counts the indentation too: 2 blanks plus the 10 characters of "delta epsi".
  EXPECT_EQ(w.Column(), 12);  // the second line stays open
  w.Write("!");
  EXPECT_EQ(w.Lines().back(), "  delta epsi!");
}

TEST(TextWriter, PieceThatDoesNotFitEndsTheLineFirst) {
  TStringsTextWriter w;
  w.SetWidth(20);
  w.IncIndent();
  w.Write("x := 1;");
  // On the new line the piece takes 2 + 15 = 17 columns of 20, so it stays whole although it holds
  // blanks and '+'.
  w.Write("y := 2 + 3 + 4;");  // 9 + 15 > 20
  EXPECT_EQ(w.Lines(), (Lines{"  x := 1;", "  y := 2 + 3 + 4;"}));
}

TEST(TextWriter, PieceWithoutWrapCharactersIsCutAtTheWidth) {
  TStringsTextWriter w;
  w.SetWidth(10);
  // With no indentation the 25 letters split as 10 + 10 + 5, and the last 5 stay on the open line.
  w.Write("abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(w.Lines(), (Lines{"abcdefghij", "klmnopqrst", "uvwxy"}));
}

TEST(TextWriter, PieceFillingTheLineExactlyFromTheIndentIsStillCut) {
  // Indent + length = Width: written whole on the line, which is then ended.
  TStringsTextWriter w;
  w.SetWidth(10);
  w.IncIndent();
  w.Write("x");         // text on the line first
  w.Write("abc,defg");  // 3 + 8 > 10: new line; 2 + 8 >= 10: cut after ','
  EXPECT_EQ(w.Lines(), (Lines{"  x", "  abc,", "  defg"}));
}

TEST(TextWriter, IndentBounds) {
  TStringsTextWriter w;
  w.SetWidth(7);
  // IncIndent and DecIndent return the level, while Indent gives columns, two to a level.
  EXPECT_EQ(w.IncIndent(), 1);
  EXPECT_EQ(w.IncIndent(), 2);
  EXPECT_EQ(w.IncIndent(), 3);  // 6: no longer below Width - 2 = 5
  EXPECT_EQ(w.IncIndent(), 3);
  EXPECT_EQ(w.Indent(), 6);
  for (int i = 0; i < 3; ++i) w.DecIndent();
  // The three calls before this one bring the level back to 0; a further one leaves it there
  // instead of going negative.
  EXPECT_EQ(w.DecIndent(), 0);
  EXPECT_EQ(w.Indent(), 0);
}

TEST(TextWriter, WidthBelowTheIndentStillEnds) {
  TStringsTextWriter w;
  w.SetWidth(12);
  for (int i = 0; i < 5; ++i) w.IncIndent();
  // Five levels make 10 columns, so a width of 4 leaves no room at all for text; the writer must
  // still make progress through the piece.
  w.SetWidth(4);  // narrower than the indentation
  w.WriteLn("abcdef");
  ASSERT_FALSE(w.Lines().empty());
  std::string text;
  // Only the letters and their order are compared, with blanks dropped, so the test does not fix
  // where the lines are cut.
  for (const std::string& line : w.Lines())
    for (char c : line)
      if (c != ' ') text += c;
  EXPECT_EQ(text, "abcdef");
}

// Counts PutStr calls to check that the indentation goes out one blank at a time.
class CountingWriter : public core::TTextWriter {
 public:
  void PutStr(std::string_view s) override {
    ++puts;
    text += s;
  }
  // The bar makes each line end visible in the text, and line ends stay out of the count of puts.
  void PutLine(std::string_view s) override { text += std::string(s) + "|"; }
  int puts = 0;
  std::string text;
};

TEST(TextWriter, IndentationIsOnePutPerBlank) {
  CountingWriter w;
  w.IncIndent();
  w.IncIndent();
  w.WriteLn("a");
  EXPECT_EQ(w.puts, 5);  // four blanks and the text
  EXPECT_EQ(w.text, "    a|");
}

TEST(TextWriter, StringListEndsWithTheLineInProgress) {
  TStringsTextWriter w;
  w.WriteLn("a");
  // Ending a line opens an empty entry at once, so the last entry is the line being written.
  EXPECT_EQ(w.Lines(), (Lines{"a", ""}));
  Lines own{"x"};
  TStringsTextWriter into(&own);
  EXPECT_FALSE(into.OwnsLines());
  // The writer carries on the last entry of the caller's list, so "y" joins "x" instead of
  // starting a new entry.
  into.Write("y");
  EXPECT_EQ(own, Lines{"xy"});
}

TEST(TextWriter, DisabledWriterWritesNothing) {
  TStringsTextWriter w;
  w.SetEnabled(false);
  w.Write("a");
  w.WriteLn("b");
  w.NewLine();
  // Not even NewLine adds an entry while the writer is disabled.
  EXPECT_TRUE(w.Lines().empty());
  Lines lines{"1", "2"};
  w.SetEnabled(true);
  w.WriteLines(&lines);
  w.WriteLines(nullptr);
  EXPECT_EQ(w.Lines(), (Lines{"1", "2", ""}));
}

TEST(TextWriter, StringListFlushPassesEveryLine) {
  TStringsTextWriter from;
  from.WriteLn("a");
  from.Write("b");
  TStringsTextWriter to;
  to.IncIndent();
  // The lines go through the target's own indentation, and the unfinished "b" arrives as an ended
  // line, hence the empty last entry.
  from.FlushTo(to);
  EXPECT_TRUE(from.Lines().empty());
  EXPECT_EQ(to.Lines(), (Lines{"  a", "  b", ""}));
}

class FileWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs and tests that go on at the same time out of
    // each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_txtwr_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // An empty or unopened file inserts nothing and sets the stream's fail bit, but str() still
    // returns an empty string.
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
};

TEST_F(FileWriterTest, WritesLinesEndedByCrLf) {
  const auto path = dir_ / "out.qxl";
  {
    // The inner block destroys the writer before the file is read, so that all its text is on disk
    // by then.
    auto w = TFileTextWriter::Create(path.string());
    ASSERT_NE(w, nullptr);
    w->WriteLn("class A");
    w->IncIndent();
    w->Write("x;");
  }
  EXPECT_EQ(Read(path), "class A\r\n  x;");
}

TEST_F(FileWriterTest, FlushMovesTheTextAndEmptiesTheFile) {
  const auto path = dir_ / "flush.txt";
  auto w = TFileTextWriter::Create(path.string());
  ASSERT_NE(w, nullptr);
  w->WriteLn("one");
  w->WriteLn("two");
  TStringsTextWriter to;
  w->FlushTo(to);
  EXPECT_EQ(to.Lines(), (Lines{"one", "two", ""}));
  // The file is read while the writer is still alive: the flush itself must empty it, not the
  // destructor.
  EXPECT_EQ(Read(path), "");
  w->WriteLn("three");
  // Destroying the writer completes the file; its text starts from the beginning again, without
  // the flushed lines.
  w.reset();
  EXPECT_EQ(Read(path), "three\r\n");
}

TEST_F(FileWriterTest, EmptyNameGivesADisabledWriter) {
  auto w = TFileTextWriter::Create("");
  // An empty name is not a failure: the caller gets a usable object that drops its text, unlike
  // the null for a file that cannot be created.
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Enabled());
  w->WriteLn("nothing");
  TStringsTextWriter to;
  w->FlushTo(to);
  EXPECT_TRUE(to.Lines().empty());
}

TEST_F(FileWriterTest, UncreatableFileGivesNull) {
  // The directory "missing" does not exist, and Create is expected to report that by null rather
  // than make it.
  EXPECT_EQ(TFileTextWriter::Create((dir_ / "missing" / "x.txt").string()), nullptr);
}

// The in-memory text holds byte for byte what a file writer leaves on disk for the same writes:
// indentation at every depth, empty lines, wrapped pieces, code-page bytes, a line far longer
// than the room a text is first given, and a line left in progress.
TEST_F(FileWriterTest, BufferHoldsWhatTheFileWouldHold) {
  using Script = std::function<void(core::TTextWriter&)>;
  // At 100000 characters or more this also exceeds the default width of 12000, so the case covers
  // wrapping as well as growth.
  const std::string longLine = [] {
    std::string l;
    for (int i = 0; l.size() < 100000; ++i) l += "x" + std::to_string(i) + " + ";
    return l;
  }();
  const std::vector<std::pair<std::string, Script>> cases = {
      {"lines and indentation",
       [](core::TTextWriter& w) {
         w.WriteLn("unit u_A;");
         w.NewLine();
         // Forty levels make 80 columns, far below the default width, so no IncIndent is held back
         // and the forty DecIndent calls return exactly to the margin.
         for (int depth = 1; depth <= 40; ++depth) {
           w.IncIndent();
           w.WriteLn("level " + std::to_string(depth) + ";");
         }
         w.NewLine();
         for (int depth = 0; depth < 40; ++depth) w.DecIndent();
         w.WriteLn("end.");
       }},
      {"pieces on one line, wrapped at a small width",
       [](core::TTextWriter& w) {
         w.SetWidth(20);
         w.IncIndent();
         w.Write("x := 1;");
         w.Write("y := 2 + 3 + 4;");
         w.Write("alpha beta,gamma+delta epsi");
         w.Write("abcdefghijklmnopqrstuvwxyz0123456789");
         w.NewLine();
       }},
      {"code page 1251 text",
       [](core::TTextWriter& w) {
         w.IncIndent();
         w.WriteLn("// \xCC\xEE\xE4\xE5\xEB\xFC \xB9 1 \xAB\xF2\xE5\xF1\xF2\xBB");
         w.Write("\xC0\xE1\xE2");
       }},
      {"a line longer than the room given at once",
       [&longLine](core::TTextWriter& w) {
         w.IncIndent();
         w.IncIndent();
         w.WriteLn(longLine);
         w.WriteLn("after");
       }},
      {"a line in progress at the end",
       [](core::TTextWriter& w) {
         w.WriteLn("a");
         w.IncIndent();
         w.Write("b");
         w.Write("c");
       }},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    // All cases share one name, so each comparison also needs Create to replace the text of the
    // case before.
    const auto path = dir_ / "same.txt";
    {
      auto file = TFileTextWriter::Create(path.string());
      ASSERT_NE(file, nullptr);
      script(*file);
    }
    TBufferTextWriter buffer;
    // The small reservation makes the longer scripts outgrow it; the text must not depend on the
    // room asked for.
    buffer.Reserve(64);
    script(buffer);
    EXPECT_EQ(buffer.Text(), Read(path));
    // The file writer is gone by now, so a string-list writer runs the script again to give the
    // expected column.
    EXPECT_EQ(buffer.Column(), [&] {
      TStringsTextWriter lines;
      script(lines);
      return lines.Column();
    }());
  }
}

TEST(TextWriter, BufferFlushPassesItsLinesAndStartsEmpty) {
  TBufferTextWriter from;
  from.WriteLn("one");
  from.IncIndent();
  from.WriteLn("two");
  from.NewLine();
  from.Write("three");
  TStringsTextWriter to;
  from.FlushTo(to);
  // The indentation was added when the source wrote its lines; the target, at level 0, adds none,
  // and the empty line carries no blanks.
  EXPECT_EQ(to.Lines(), (Lines{"one", "  two", "", "  three", ""}));
  EXPECT_EQ(from.Text(), "");
  TBufferTextWriter off;
  off.SetEnabled(false);
  off.WriteLn("nothing");
  EXPECT_EQ(off.Text(), "");
}

}  // namespace
