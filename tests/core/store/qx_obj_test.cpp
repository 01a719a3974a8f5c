// The small containers: stack, object list, boxed double and the word splitter.
#include "core/store/qx_obj.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace core;

// ---- Stack --------------------------------------------------------------------------------------

TEST(Stack, EmptyPopAndTopGiveNull) {
  TStack<int> s;
  EXPECT_EQ(s.Pop(), nullptr);
  EXPECT_EQ(s.Top(), nullptr);
  EXPECT_EQ(s.Count(), 0);
}

TEST(Stack, LastInFirstOutAndReverse) {
  int a = 1, b = 2, c = 3;
  TStack<int> s;
  s.Push(&a);
  s.Push(&b);
  EXPECT_EQ(s.Top(), &b);
  s.Reverse();
  EXPECT_EQ(s.Pop(), &a);
  EXPECT_EQ(s.Pop(), &b);
  EXPECT_EQ(s.Pop(), nullptr);
  s.Push(&c);
  s.Push(&c);
  EXPECT_EQ(s.Count(), 2);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Top(), nullptr);
}

// ---- Object list --------------------------------------------------------------------------------

// Records the order in which items are freed.
struct TFreed {
  TFreed(std::vector<int>* log, int n) : log(log), n(n) {}
  virtual ~TFreed() { log->push_back(n); }
  std::vector<int>* log;
  int n;
};

TEST(QxList, FreeItemsFreesInIndexOrderAndEmpties) {
  std::vector<int> log;
  TqxList<std::unique_ptr<TFreed>> list;
  list.FreeItems();
  EXPECT_TRUE(list.empty());
  for (int i = 0; i < 4; ++i) list.push_back(std::make_unique<TFreed>(&log, i));
  list.FreeItems();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));
}

TEST(QxList, AddListAppendsInOrder) {
  int a = 1, b = 2, c = 3;
  TqxList<int*> list{&a};
  list.AddList(nullptr);
  EXPECT_EQ(list.size(), 1u);
  const std::vector<int*> more{&b, &c};
  list.AddList(&more);
  EXPECT_EQ(list, (TqxList<int*>{&a, &b, &c}));
  list.AddList(&list);  // onto itself: each item once more
  EXPECT_EQ(list, (TqxList<int*>{&a, &b, &c, &a, &b, &c}));
}

TEST(QxList, IndexOfIdFindsPersistentObjectsOnly) {
  // Persistent objects without a base: only their ids are read.
  TQXBPtr<TQXBObj> x = MakeQXBObj<TQXBObj>(nullptr);
  TQXBPtr<TQXBObj> y = MakeQXBObj<TQXBObj>(nullptr);
  x->SetId(0x00070003);
  y->SetId(0x00020005);
  std::vector<int> log;
  TFreed other(&log, 0);

  // Items of another polymorphic class are passed over.
  struct TOther {
    virtual ~TOther() = default;
  } plain;
  TqxList<const void*> untyped{&plain};
  EXPECT_EQ(untyped.IndexOfId(0), -1);

  TqxList<TQXBObj*> objs{nullptr, x.get(), y.get(), x.get()};
  EXPECT_EQ(objs.IndexOfId(0x00070003), 1);
  EXPECT_EQ(objs.IndexOfId(0x00020005), 2);
  EXPECT_EQ(objs.IndexOfId(0x00020006), -1);

  TqxList<TFreed*> freed{&other};
  EXPECT_EQ(freed.IndexOfId(0), -1);

  TqxList<TQXBPtr<TQXBObj>> owned;
  owned.push_back(MakeQXBObj<TQXBObj>(nullptr));
  owned.push_back(std::move(y));
  EXPECT_EQ(owned.IndexOfId(0x00020005), 1);
  EXPECT_EQ(owned.IndexOfId(0), 0);  // a new object has the nil id
  owned.FreeItems();
  EXPECT_TRUE(owned.empty());
}

TEST(QxDouble, KeepsItsValue) {
  TqxDouble d(2.5);
  EXPECT_EQ(d.Value, 2.5);
  d.Value = -1;
  EXPECT_EQ(d.Value, -1);
}

// ---- Word splitter ------------------------------------------------------------------------------

// Every word until AtEnd.
std::vector<std::string> Words(std::string_view delims, const char* text) {
  TCharArrayParser p(delims);
  p.SetText(text);
  std::vector<std::string> words;
  for (int guard = 0; !p.AtEnd() && guard < 1000; ++guard) words.push_back(p.NextWord());
  return words;
}

TEST(CharArrayParser, SplitsWords) {
  struct Case {
    const char* delims;
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {" ", "  12 3.5", {"12", "3.5"}},
      {" \t\r\n", "a\t\r\n b  ", {"a", "b", ""}},  // blanks at the end: one empty word
      {",", "a,b", {"a", "b"}},
      {",", "a,,b", {"a", "", "b"}},  // two delimiters in a row enclose an empty word
      {",", ",a", {"", "a"}},
      {",", "a,", {"a", ""}},
      {", ", "a , b", {"a", "b"}},       // blanks around a delimiter belong to it
      {";", "x\t;\r\ny", {"x\t", "y"}},  // blanks after a word are part of it
      {"", "one two", {"one two"}},
      {",", "\xEC\xE8\xF0,\xEC\xE8\xF0", {"\xEC\xE8\xF0", "\xEC\xE8\xF0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Words(c.delims, c.text), c.words) << '"' << c.delims << "\" over \"" << c.text << '"';
  }
}

TEST(CharArrayParser, StateAfterEachWord) {
  TCharArrayParser p(" ");
  EXPECT_TRUE(p.AtEnd());
  EXPECT_EQ(p.Position(), -1);
  EXPECT_EQ(p.WordStart(), -1);
  const char text[] = "  12 3.5";
  p.SetText(text);
  EXPECT_FALSE(p.AtEnd());
  EXPECT_EQ(p.NextWord(), "12");
  EXPECT_EQ(p.WordStart(), 2);
  EXPECT_EQ(p.Position(), 4);  // on the blank that ended the word
  EXPECT_FALSE(p.AtEnd());
  EXPECT_EQ(p.NextWord(), "3.5");
  EXPECT_TRUE(p.AtEnd());
  EXPECT_EQ(p.NextWord(), "");
  EXPECT_EQ(p.Position(), 8);
}

TEST(CharArrayParser, EmptyTextEndsAtOnce) {
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    TCharArrayParser p(",");
    p.SetText(text);
    EXPECT_TRUE(p.AtEnd());
    EXPECT_EQ(p.NextWord(), "");
  }
}

TEST(CharArrayParser, OtherDelimiterIsPassedOverByTheNextCall) {
  TCharArrayParser p(";");
  p.SetText(";;");
  EXPECT_EQ(p.NextWord(), "");
  EXPECT_EQ(p.Position(), 0);
  EXPECT_FALSE(p.AtEnd());
  EXPECT_EQ(p.NextWord(), "");
  EXPECT_EQ(p.Position(), 1);
  EXPECT_EQ(p.NextWord(), "");
  EXPECT_EQ(p.Position(), 2);
  EXPECT_TRUE(p.AtEnd());
}

// Any text and any delimiter set: a loop until AtEnd ends within two calls per character.
TEST(CharArrayParser, NeverLoops) {
  std::mt19937 rng(5150);
  const std::string alphabet = std::string("ab ,;\t\r\n.\xFF") + '\x01';
  for (int trial = 0; trial < 3000; ++trial) {
    TCharArrayParser::TDelims delims;
    for (unsigned char c : alphabet) {
      if (rng() % 3 == 0) delims.set(c);
    }
    if (rng() % 8 == 0) delims.set();  // every character, #0 included
    std::string text;
    for (std::size_t n = rng() % 24; n > 0; --n) text += alphabet[rng() % alphabet.size()];
    TCharArrayParser p(delims);
    p.SetText(text.c_str());
    std::size_t calls = 0;
    while (!p.AtEnd() && calls <= 2 * text.size() + 2) {
      const std::int32_t before = p.Position();
      const std::string w = p.NextWord();
      ++calls;
      ASSERT_GE(p.Position(), before);
      ASSERT_EQ(w, text.substr(p.WordStart(), p.Position() - p.WordStart()));
    }
    ASSERT_TRUE(p.AtEnd()) << "text \"" << text << "\" not used up after " << calls << " calls";
  }
}

}  // namespace
