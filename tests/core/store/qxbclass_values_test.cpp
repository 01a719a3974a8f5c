// The persistent value classes on real bases, plain and coded: stored bytes, loading back,
// the refusals, the byte block's files, icons and polylines.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/util/qx_txtwr.h"
#include "core/store/qxbclass.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace {

using namespace core;

using Bytes = std::vector<std::uint8_t>;

// Copies by the view's length, so a zero byte in the text is kept. The `'\0'` appended to the text
// in CodedBaseHidesText reaches the result this way.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fresh base, coded with a keyword when the parameter says so, open through a TQXBase.
class ValuesTest : public ::testing::TestWithParam<bool> {
 protected:
  // The base is created and then opened with the same key, and the last check makes sure the
  // parameter really took effect. A failed ASSERT here keeps the test body from running, so no
  // test works on a base that is not open.
  void SetUp() override {
    // The `-` ends the escape `\xF7`. A hex digit placed right after it would be read as part of
    // the escape.
    key_ = GetParam() ? "Kl\xFE\xF7-42" : "";
    file_ = dir_.File("values.qxb");
    base_.SetKeyWord(key_);
    ASSERT_TRUE(base_.CreateBase(file_, "", 2));
    ASSERT_TRUE(base_.StartWork(file_, key_));
    ASSERT_EQ(base_.HasCodedStrings(), GetParam());
  }
  // Runs after the test body, so the object pointers held there as locals are already released
  // when the base is closed. It also runs when SetUp fails.
  void TearDown() override { base_.EndWork(false); }

  // The stored bytes of record `id` of record type `type`.
  Bytes Raw(TObjId id, std::uint8_t type) {
    // The buffer takes its size from the base, so a record of the wrong length shows up as a
    // difference in the caller's comparison.
    Bytes b(static_cast<std::size_t>(base_.GetObjLength(id)));
    EXPECT_TRUE(base_.ReadObj(id, type, 0, b.data(), static_cast<std::int32_t>(b.size())));
    return b;
  }
  // Writes the bytes as given, past the value classes and without coding. Tests use it for records
  // those classes would not write themselves, and must code the characters first where that
  // matters.
  TObjId NewRecord(std::uint8_t type, const Bytes& bytes) {
    TObjId id = NilObjId;
    EXPECT_TRUE(
        base_.CreateObj(bytes.data(), type, 0, static_cast<std::int32_t>(bytes.size()), id));
    return id;
  }
  // The characters of a short or long string as the base stores them.
  Bytes ShortCoded(std::string_view s) { return B(key_.empty() ? s : EncodeShortStr(s, key_)); }
  // Codes only the characters. The ending zero of a long string and the length byte of a short one
  // stay uncoded, so callers add them after coding.
  Bytes LongCoded(std::string_view s) { return B(key_.empty() ? s : EncodeLongStr(s, key_)); }
  // Codes the whole record in place on its own copy. Callers must already have added the last
  // byte, the memo's zero or the block's kind, because it is coded with the rest.
  Bytes BlockCoded(Bytes b) {
    if (!key_.empty()) EncodeBlock(b.data(), b.size(), key_);
    return b;
  }
  // The record is gone: its cell is free again, or kept as deleted.
  bool Gone(TObjId id) {
    // Only the low five bits of the type are compared; higher bits do not count.
    const int type = base_.GetObjType(id) & 0x1F;
    return type == otFree || type == otDeleted;
  }
  // The new object gets nothing but the id, so whatever it holds afterwards came from the record.
  // The id must be set before Load, which finds the record by it.
  template <class T>
  TQXBPtr<T> Fresh(TObjId id) {
    TQXBPtr<T> obj = MakeQXBObj<T>(&base_);
    obj->SetId(id);
    obj->Load();
    return obj;
  }

  qxtest::TTempDir dir_;
  std::string file_;
  std::string key_;
  TQXBase base_;
};

// Bool() yields false and true, so each test of this fixture runs once on a plain base and once on
// a coded one.
INSTANTIATE_TEST_SUITE_P(PlainAndCoded, ValuesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Coded" : "Plain"; });

using qxtest::ExpectError;

// ---- Short strings
// ---------------------------------------------------------------------------------

TEST_P(ValuesTest, ShortStringRecords) {
  // 255 is the largest length that fits in the single length byte, so this value must survive
  // whole while the one of 300 characters is cut to 255.
  const std::string s255(255, 'q');
  const std::string cyr = "\xC8\xEC\xFF \xEF\xF0\xEE\xE5\xEA\xF2\xE0";
  struct Case {
    std::string value;
    std::string kept;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {cyr, cyr},
      {s255, s255},
      {std::string(300, 'z'), std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    TQXBPtr<TqxbChStr> str = MakeQXBObj<TqxbChStr>(&base_);
    str->SetValue(c.value);
    // The cut is made by SetValue, before anything is written.
    EXPECT_EQ(str->Value(), c.kept);
    str->Insert();
    ASSERT_TRUE(IsObjId(str->Id()));
    // The record is the length byte followed by the coded characters: "a" takes 2 bytes, the empty
    // string 1 byte holding 0, and 255 characters take 256.
    Bytes expected{static_cast<std::uint8_t>(c.kept.size())};
    const Bytes chars = ShortCoded(c.kept);
    expected.insert(expected.end(), chars.begin(), chars.end());
    EXPECT_EQ(Raw(str->Id(), otChStr), expected);
    EXPECT_EQ(base_.GetObjLength(str->Id()), static_cast<std::int32_t>(c.kept.size() + 1));
    EXPECT_EQ(Fresh<TqxbChStr>(str->Id())->Value(), c.kept);
  }
}

// Store without an id does nothing here, while a byte block raises error 76 and an icon or
// polyline is inserted.
TEST_P(ValuesTest, ShortStringStoreRewritesAndDeleteRemoves) {
  TQXBPtr<TqxbChStr> str = MakeQXBObj<TqxbChStr>(&base_);
  str->Store();  // no id: nothing
  EXPECT_TRUE(IsNilObjId(str->Id()));
  str->SetValue("first");
  str->Insert();
  const TObjId id = str->Id();
  // The new text is longer, so the record grows from 6 to 12 bytes, and its id must still stay the
  // same.
  str->SetValue("second text");
  str->Store();
  EXPECT_EQ(str->Id(), id);
  EXPECT_EQ(Fresh<TqxbChStr>(id)->Value(), "second text");

  TQXBPtr<TqxbChStr> copy = MakeQXBObj<TqxbChStr>(&base_);
  // Only the value is copied. The copy gets no id, so it does not share the record with its
  // source.
  str->CopyTo(*copy);
  EXPECT_EQ(copy->Value(), "second text");
  EXPECT_TRUE(IsNilObjId(copy->Id()));

  // Delete frees the record and empties the value. The nil id is checked only after Clear, so this
  // test does not settle what the id is between the two.
  str->Delete();
  EXPECT_EQ(str->Value(), "");
  EXPECT_TRUE(Gone(id));
  str->Clear();
  EXPECT_TRUE(IsNilObjId(str->Id()));
}

TEST_P(ValuesTest, DatesKeepTenCharacters) {
  TQXBPtr<TqxbDate> date = MakeQXBObj<TqxbDate>(&base_);
  date->SetValue("01.03.2001 12:00");
  EXPECT_EQ(date->Value(), "01.03.2001");
  date->Insert();
  Bytes expected{10};
  const Bytes chars = ShortCoded("01.03.2001");
  expected.insert(expected.end(), chars.begin(), chars.end());
  EXPECT_EQ(Raw(date->Id(), otDate), expected);
  TQXBPtr<TqxbDate> back = Fresh<TqxbDate>(date->Id());
  EXPECT_EQ(back->Value(), "01.03.2001");
  // The text is read as day.month.year: 1 March 2001 is 36951 days after 30 December 1899. The
  // time was cut off with the rest of the text, so no fraction is left.
  EXPECT_EQ(back->AsDateTime(), 36951);

  // A longer stored text loads as its first 10 characters.
  const std::string longer = "31.12.1999 and more";
  // The record is built by hand because SetValue would already cut the text. Its length byte is 19
  // and all 19 characters are coded, so the cut to 10 has to happen while loading.
  Bytes record{static_cast<std::uint8_t>(longer.size())};
  const Bytes coded = ShortCoded(longer);
  record.insert(record.end(), coded.begin(), coded.end());
  EXPECT_EQ(Fresh<TqxbDate>(NewRecord(otDate, record))->Value(), "31.12.1999");

  TQXBPtr<TqxbDate> empty = MakeQXBObj<TqxbDate>(&base_);
  // A date without text gives 0 and raises no error.
  EXPECT_EQ(empty->AsDateTime(), 0);
}

// ---- Long strings
// ------------------------------------------------------------------------------------

TEST_P(ValuesTest, LongStringRecords) {
  std::string big;
  // The values run from 1 to 255 and start over, which covers every byte but zero. A zero would
  // cut the string on loading, as the next test shows.
  for (int i = 0; i < 5000; ++i) big += static_cast<char>(1 + i % 255);
  for (const std::string& value : {std::string(), std::string("hello"), big}) {
    SCOPED_TRACE(value.size());
    TQXBPtr<TqxbString> str = MakeQXBObj<TqxbString>(&base_);
    str->Value = value;
    str->Insert();
    Bytes expected = LongCoded(value);
    // The zero is added after coding and so is stored as a plain 0, in a coded base too. The empty
    // string therefore still takes one byte.
    expected.push_back(0);
    EXPECT_EQ(Raw(str->Id(), otString), expected);
    EXPECT_EQ(Fresh<TqxbString>(str->Id())->Value, value);
  }
}

TEST_P(ValuesTest, LongStringHoldingZeroLoadsCutAtIt) {
  TQXBPtr<TqxbString> str = MakeQXBObj<TqxbString>(&base_);
  // The length is passed because a string built from the literal alone would stop at the first
  // zero. All 5 characters are written plus the ending zero, 6 bytes in all, but loading returns
  // only what stands before the inner zero.
  str->Value = std::string("ab\0cd", 5);
  str->Insert();
  EXPECT_EQ(base_.GetObjLength(str->Id()), 6);
  EXPECT_EQ(Fresh<TqxbString>(str->Id())->Value, "ab");

  str->Value = "rewritten";
  str->Store();
  EXPECT_EQ(Fresh<TqxbString>(str->Id())->Value, "rewritten");
  const TObjId id = str->Id();
  str->Delete();
  EXPECT_EQ(str->Value, "");
  EXPECT_TRUE(Gone(id));
}

// ---- Text memos
// --------------------------------------------------------------------------------------

TEST_P(ValuesTest, TextMemoRecords) {
  // Lines are joined by 0D 0A with no break after the last one, so the blank line between "a" and
  // "b" shows as two breaks in a row. No lines at all leave just the ending zero.
  struct Case {
    std::vector<std::string> lines;
    Bytes plain;
  } cases[] = {
      {{"a", "", "b"}, {0x61, 0x0D, 0x0A, 0x0D, 0x0A, 0x62, 0x00}},
      {{}, {0x00}},
      {{"\xCF\xF0\xE8\xE2\xE5\xF2"}, {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.size());
    TQXBPtr<TqxbSMemo> memo = MakeQXBObj<TqxbSMemo>(&base_);
    memo->Lines = c.lines;
    memo->Insert();
    // Unlike in a long string, the ending zero is coded together with the text.
    EXPECT_EQ(Raw(memo->Id(), otSMemo), BlockCoded(c.plain));
    EXPECT_EQ(Fresh<TqxbSMemo>(memo->Id())->Lines, c.lines);
  }
}

TEST_P(ValuesTest, TextMemoRefusesWrongRecordAndZeroBytes) {
  TQXBPtr<TqxbSMemo> memo = MakeQXBObj<TqxbSMemo>(&base_);
  memo->Lines = {"one"};
  memo->Insert();
  const Bytes before = Raw(memo->Id(), otSMemo);

  // Zero ends the stored text, so a line containing one could not be read back whole. The memo
  // refuses it before touching the record, while a long string accepts it and loses the tail.
  memo->Lines = {"x", std::string("y\0z", 3)};
  try {
    memo->Store();
    ADD_FAILURE() << "no error";
  } catch (const QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "#0 detected");
  }
  EXPECT_EQ(Raw(memo->Id(), otSMemo), before);
  TQXBPtr<TqxbSMemo> other = MakeQXBObj<TqxbSMemo>(&base_);
  other->Lines = memo->Lines;
  EXPECT_THROW(other->Insert(), QXB_Error);
  // A refused Insert leaves the object without an id, so it points at no record.
  EXPECT_TRUE(IsNilObjId(other->Id()));

  // A memo given the id of a short string refuses to write over it.
  const TObjId strId = NewRecord(otChStr, {1, 'x'});
  // The lines are replaced as well, so that the zero byte left in the old ones cannot be the cause
  // of the refusal. Error 71 then comes from the record's type alone.
  memo->SetId(strId);
  memo->Lines = {"over"};
  ExpectError([&] { memo->Store(); }, 71);
  EXPECT_EQ(Raw(strId, otChStr), (Bytes{1, 'x'}));
}

TEST_P(ValuesTest, TextMemoCopyAndDelete) {
  TQXBPtr<TqxbSMemo> memo = MakeQXBObj<TqxbSMemo>(&base_);
  memo->Delete();  // no id: nothing
  memo->Lines = {"l1", "l2"};
  memo->Insert();
  TQXBPtr<TqxbSMemo> copy = MakeQXBObj<TqxbSMemo>(&base_);
  copy->Lines = {"old"};
  // The target's earlier lines are replaced, not added to.
  memo->CopyTo(*copy);
  EXPECT_EQ(copy->Lines, memo->Lines);
  const TObjId id = memo->Id();
  memo->Delete();
  // Deleting the record leaves the lines in memory, unlike the string classes, whose Delete
  // empties the value. Clear is what drops the lines and the id.
  EXPECT_EQ(memo->Lines, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_TRUE(Gone(id));
  memo->Clear();
  EXPECT_TRUE(memo->Lines.empty());
  EXPECT_TRUE(IsNilObjId(memo->Id()));
}

// ---- Byte blocks
// -----------------------------------------------------------------------------------

TEST_P(ValuesTest, ByteBlockRecordsKeepMemoryPlain) {
  TQXBPtr<TqxbAMemo> memo = MakeQXBObj<TqxbAMemo>(&base_);
  EXPECT_EQ(memo->GetSize(), 0);
  EXPECT_EQ(memo->Kind(), kMemoPlain);
  // The size counts the data alone. The kind is kept apart from it and becomes a fourth byte only
  // in the record.
  std::uint8_t* p = memo->SetSize(3);
  p[0] = 1, p[1] = 2, p[2] = 3;
  memo->SetKind(kMemoTypeDef);
  memo->Insert();
  // The kind, here 6, follows the data as the last byte and is coded with it.
  EXPECT_EQ(Raw(memo->Id(), otAMemo), BlockCoded({1, 2, 3, 6}));
  // Storing must leave the bytes in memory uncoded. If the coded form stayed there, the next Store
  // would code it a second time and callers would read garbage.
  EXPECT_EQ(Bytes(memo->Data().begin(), memo->Data().end()), (Bytes{1, 2, 3}));

  memo->GetData()[1] = 0x20;
  memo->Store();
  EXPECT_EQ(Raw(memo->Id(), otAMemo), BlockCoded({1, 0x20, 3, 6}));
  EXPECT_EQ(Bytes(memo->Data().begin(), memo->Data().end()), (Bytes{1, 0x20, 3}));

  TQXBPtr<TqxbAMemo> back = Fresh<TqxbAMemo>(memo->Id());
  EXPECT_EQ(back->Kind(), kMemoTypeDef);
  EXPECT_EQ(Bytes(back->Data().begin(), back->Data().end()), (Bytes{1, 0x20, 3}));

  TQXBPtr<TqxbAMemo> copy = MakeQXBObj<TqxbAMemo>(&base_);
  back->CopyTo(*copy);
  EXPECT_EQ(copy->Kind(), kMemoTypeDef);
  EXPECT_EQ(Bytes(copy->Data().begin(), copy->Data().end()), (Bytes{1, 0x20, 3}));

  // Clear keeps the kind.
  back->Clear();
  EXPECT_EQ(back->GetSize(), 0);
  EXPECT_EQ(back->Kind(), kMemoTypeDef);
  EXPECT_TRUE(IsNilObjId(back->Id()));

  // The id is saved first because Delete resets it to nil on this class.
  const TObjId id = memo->Id();
  memo->Delete();
  EXPECT_TRUE(IsNilObjId(memo->Id()));
  EXPECT_TRUE(Gone(id));
}

TEST_P(ValuesTest, ByteBlockWithoutIdRefusesRecordAccess) {
  TQXBPtr<TqxbAMemo> memo = MakeQXBObj<TqxbAMemo>(&base_);
  // The flag is cleared first, so that finding it still false at the end shows the three refused
  // calls changed nothing in the base.
  base_.SetChanged(false);
  ExpectError([&] { memo->Load(); }, 76);
  ExpectError([&] { memo->Store(); }, 76);
  ExpectError([&] { memo->Delete(); }, 76);
  EXPECT_FALSE(base_.Changed());
}

TEST_P(ValuesTest, ByteBlockFileRoundTripIsExact) {
  TQXBPtr<TqxbAMemo> memo = MakeQXBObj<TqxbAMemo>(&base_);
  const Bytes data{0, 1, 2, 0xFF, 0x80, 4};
  memo->SetData(data);
  memo->SetKind(kMemoIcon);
  const std::string file = dir_.File("block.bin");
  memo->SaveToFile(file);
  std::ifstream in(file, std::ios::binary);
  // The file holds the data alone, without the kind byte, and is the same for plain and coded
  // bases.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), data);

  TQXBPtr<TqxbAMemo> again = MakeQXBObj<TqxbAMemo>(&base_);
  again->LoadFromFile(file);
  EXPECT_EQ(Bytes(again->Data().begin(), again->Data().end()), data);
  again->SaveToFile(file);
  again->LoadFromFile(file);
  // A kind byte slipping into the file on saving or loading would make this 7 instead of 6.
  EXPECT_EQ(again->GetSize(), static_cast<std::int32_t>(data.size()));

  // An empty block makes an empty file.
  TQXBPtr<TqxbAMemo> empty = MakeQXBObj<TqxbAMemo>(&base_);
  empty->SaveToFile(file);
  // Loading an empty file has to replace the 6 bytes the block still holds.
  again->LoadFromFile(file);
  EXPECT_EQ(again->GetSize(), 0);

  EXPECT_THROW(again->LoadFromFile(dir_.File("missing.bin")), EInOutError);
  EXPECT_THROW(memo->SaveToFile(dir_.File("no/such/folder.bin")), EInOutError);
}

TEST_P(ValuesTest, CorruptShortBlockRecordLoadsAsEmpty) {
  // A zero-length block record (no kind slot) still gives a block of one byte.
  const TObjId id = NewRecord(otAMemo, {});
  TQXBPtr<TqxbAMemo> memo = Fresh<TqxbAMemo>(id);
  // The size leaves out the kind byte, so it is normally one less than the record's length. For a
  // record of length 0 it must come out as 0, not -1.
  EXPECT_EQ(memo->GetSize(), 0);
}

// ---- Icons and polylines
// ----------------------------------------------------------------------------

TEST_P(ValuesTest, IconsAreStoredAsTheirFileBytes) {
  // The head of an icon file: reserved 0, type 1, one image.
  const Bytes icon{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  const std::string file = dir_.File("app.ico");
  {
    // The inner scope closes the stream, so the bytes are on disk before the icon is loaded from
    // the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(icon.data()),
              static_cast<std::streamsize>(icon.size()));
  }
  TQXBPtr<TqxbIcon> ico = MakeQXBObj<TqxbIcon>(&base_);
  EXPECT_EQ(ico->Kind(), kMemoIcon);
  EXPECT_FALSE(ico->HasIcon());
  ico->Load();  // no id: nothing
  // A missing icon file is passed over without an error, whereas LoadFromFile of a byte block
  // raises EInOutError.
  ico->LoadIconFile(dir_.File("missing.ico"));
  EXPECT_FALSE(ico->HasIcon());
  ico->LoadIconFile(file);
  // These 14 bytes contain no image data, yet they count as an icon: the bytes are kept as they
  // are and need not form a complete picture.
  EXPECT_TRUE(ico->HasIcon());
  // Store must put the icon kind back, as the last byte expected below shows.
  ico->SetKind(kMemoPlain);
  ico->Store();  // no id: inserted, as an icon
  ASSERT_TRUE(IsObjId(ico->Id()));
  Bytes expected = icon;
  expected.push_back(kMemoIcon);
  EXPECT_EQ(Raw(ico->Id(), otAMemo), BlockCoded(expected));

  TQXBPtr<TqxbIcon> back = Fresh<TqxbIcon>(ico->Id());
  EXPECT_EQ(Bytes(back->Data().begin(), back->Data().end()), icon);
  back->Clear();
  EXPECT_FALSE(back->HasIcon());
}

TEST_P(ValuesTest, PolylinePointsRecord) {
  TVarArray points(TVarType::varInteger, {{1, 2}, {1, 2}});
  points.Put(1, 1, TVariant::FromInteger(1));
  points.Put(1, 2, TVariant::FromInteger(2));
  points.Put(2, 1, TVariant::FromInteger(3));
  points.Put(2, 2, TVariant::FromInteger(-4));
  TQXBPtr<TqxbPolyline> line = MakeQXBObj<TqxbPolyline>(&base_);
  line->SetPoints(points);
  EXPECT_EQ(line->Kind(), kMemoPolyline);
  line->Store();  // no id: inserted
  ASSERT_TRUE(IsObjId(line->Id()));
  // Coordinates are stored row by row as 32-bit integers, low byte first, so -4 becomes FC FF FF
  // FF. Two points take 16 bytes, and the kind 3 makes 17.
  EXPECT_EQ(Raw(line->Id(), otAMemo),
            BlockCoded({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 3}));

  const TVarArray back = Fresh<TqxbPolyline>(line->Id())->GetPoints();
  // The record holds no bounds. At 8 bytes a point, its 16 data bytes give 2 rows, and both
  // dimensions start at 1 again.
  ASSERT_EQ(back.DimCount(), 2);
  EXPECT_EQ(back.LowBound(1), 1);
  EXPECT_EQ(back.HighBound(1), 2);
  EXPECT_EQ(back.LowBound(2), 1);
  EXPECT_EQ(back.HighBound(2), 2);
  EXPECT_EQ(back.Get(1, 1).AsInteger(), 1);
  EXPECT_EQ(back.Get(1, 2).AsInteger(), 2);
  EXPECT_EQ(back.Get(2, 1).AsInteger(), 3);
  EXPECT_EQ(back.Get(2, 2).AsInteger(), -4);

  // Real elements are rounded; a one-dimensional array is refused and the points stay.
  TVarArray reals = TVarArray::Matrix(1, 2);
  reals.Put(1, 1, TVariant::FromDouble(7.4));
  reals.Put(1, 2, TVariant::FromDouble(-0.6));
  line->SetPoints(reals);
  line->Store();
  EXPECT_EQ(Raw(line->Id(), otAMemo), BlockCoded({7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3}));
  TVarArray flat(TVarType::varInteger, {{1, 2}});
  EXPECT_THROW(line->SetPoints(flat), EVariantError);
  // 8 bytes are the one point set before the refused call.
  EXPECT_EQ(line->GetSize(), 8);
  // Without points the upper bound is 0, below the lower bound of 1, so a loop over the rows runs
  // zero times.
  EXPECT_EQ(MakeQXBObj<TqxbPolyline>(&base_)->GetPoints().HighBound(1), 0);
}

TEST_P(ValuesTest, BlobDoesNothing) {
  TQXBPtr<TqxbBLOB> blob = MakeQXBObj<TqxbBLOB>(&base_);
  // With the flag cleared first, any write by the four calls below would show in it.
  base_.SetChanged(false);
  blob->Insert();
  blob->Store();
  blob->Load();
  blob->Delete();
  EXPECT_TRUE(IsNilObjId(blob->Id()));
  EXPECT_FALSE(base_.Changed());
}

// The base's factories answer the value classes by record type, loaded.
TEST_P(ValuesTest, FactoriesAnswerTheValueClasses) {
  TQXBPtr<TqxbChStr> chstr = MakeQXBObj<TqxbChStr>(&base_);
  chstr->SetValue("short");
  chstr->Insert();
  TQXBPtr<TqxbDate> date = MakeQXBObj<TqxbDate>(&base_);
  date->SetValue("02.01.2000");
  date->Insert();
  TQXBPtr<TqxbString> str = MakeQXBObj<TqxbString>(&base_);
  str->Value = "long";
  str->Insert();
  TQXBPtr<TqxbSMemo> memo = MakeQXBObj<TqxbSMemo>(&base_);
  memo->Lines = {"x", "y"};
  memo->Insert();
  TQXBPtr<TqxbPolyline> line = MakeQXBObj<TqxbPolyline>(&base_);
  line->SetData(Bytes(8, 1));
  line->Store();
  const TObjId blob = NewRecord(otBLOB, {});
  // `objectAt` is the class of the object ObjectAt creates, null when it creates none, and
  // `objectClass` is the answer of GetObjectClass. They differ for a BLOB, which gets an object
  // but no class, and a record of type otGO gets neither.
  struct Case {
    TObjId id;
    const TQXBObjClass* objectAt;
    const TQXBObjClass* objectClass;
  } cases[] = {
      {chstr->Id(), &TqxbChStr::kClass, &TqxbChStr::kClass},
      {date->Id(), &TqxbDate::kClass, &TqxbDate::kClass},
      {str->Id(), &TqxbString::kClass, &TqxbString::kClass},
      {memo->Id(), &TqxbSMemo::kClass, &TqxbSMemo::kClass},
      {line->Id(), &TqxbAMemo::kClass, &TqxbAMemo::kClass},  // a block of any kind but 6
      {blob, &TqxbBLOB::kClass, nullptr},
      {NewRecord(otGO, Bytes(8, 0)), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    TQXBPtr<TQXBObj> obj = base_.ObjectAt(c.id);
    EXPECT_EQ(obj ? &obj->ClassType() : nullptr, c.objectAt) << c.id;
    if (obj) {
      EXPECT_EQ(obj->Id(), c.id);
    }
    EXPECT_EQ(base_.GetObjectClass(c.id), c.objectClass) << c.id;
  }
  // The cast to a reference throws if the object is of another class, which fails the test. The
  // temporary pointer lives until the end of the statement, so the reference stays valid for the
  // comparison.
  EXPECT_EQ(dynamic_cast<TqxbChStr&>(*base_.ObjectAt(chstr->Id())).Value(), "short");
  EXPECT_EQ(dynamic_cast<TqxbDate&>(*base_.ObjectAt(date->Id())).Value(), "02.01.2000");
  EXPECT_EQ(dynamic_cast<TqxbString&>(*base_.ObjectAt(str->Id())).Value, "long");
  EXPECT_EQ(dynamic_cast<TqxbSMemo&>(*base_.ObjectAt(memo->Id())).Lines,
            (std::vector<std::string>{"x", "y"}));
  // The polyline comes back as a general byte block, and only its kind still tells what it holds.
  EXPECT_EQ(dynamic_cast<TqxbAMemo&>(*base_.ObjectAt(line->Id())).Kind(), kMemoPolyline);

  // A duplicate is a new record with the same contents.
  TQXBPtr<TQXBObj> dup = base_.DuplicateObject(memo->Id());
  // ASSERT stops the test here on a null result, which the lines below would otherwise
  // dereference.
  ASSERT_TRUE(dup);
  EXPECT_NE(dup->Id(), memo->Id());
  EXPECT_EQ(Raw(dup->Id(), otSMemo), Raw(memo->Id(), otSMemo));
}

// A fixture of its own lets these tests run with the parameter true only. On a plain base the
// inequalities below would fail.
class CodedValuesTest : public ValuesTest {};
INSTANTIATE_TEST_SUITE_P(Coded, CodedValuesTest, ::testing::Values(true));

// In a coded base the stored text differs from the text, and loading gives the text back.
TEST_P(CodedValuesTest, CodedBaseHidesText) {
  const std::string text = "Readable text of a model";
  TQXBPtr<TqxbChStr> chstr = MakeQXBObj<TqxbChStr>(&base_);
  chstr->SetValue(text);
  chstr->Insert();
  TQXBPtr<TqxbString> str = MakeQXBObj<TqxbString>(&base_);
  str->Value = text;
  str->Insert();
  TQXBPtr<TqxbSMemo> memo = MakeQXBObj<TqxbSMemo>(&base_);
  memo->Lines = {text};
  memo->Insert();
  // The right-hand sides are the records a plain base would store: length byte and text here, text
  // and ending zero for the other two. The inequality shows only that some byte differs; the exact
  // coded bytes are checked in the tests for each class.
  EXPECT_NE(Raw(chstr->Id(), otChStr), Cat({static_cast<std::uint8_t>(text.size())}, B(text)));
  EXPECT_NE(Raw(str->Id(), otString), B(std::string(text) + '\0'));
  EXPECT_NE(Raw(memo->Id(), otSMemo), B(std::string(text) + '\0'));
  EXPECT_EQ(Fresh<TqxbChStr>(chstr->Id())->Value(), text);
  EXPECT_EQ(Fresh<TqxbString>(str->Id())->Value, text);
  EXPECT_EQ(Fresh<TqxbSMemo>(memo->Id())->Lines, std::vector<std::string>{text});
}

}  // namespace
