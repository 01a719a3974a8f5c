// Tests of external bases and external objects: the library folders, finding and opening library
// bases by bare name, external references made, listed in "__EXOL", resolved, loaded at the next
// open and counted down, and the report of references that do not resolve.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/util/qx_rout.h"
#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "core/query/qxbsql.h"
#include "platform/ui_hook.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/core/store/qxbdict_fixture.h"
#include "tests/platform/test_support.h"

namespace {

namespace fs = std::filesystem;

using core::TObjId;
using core::TQXBase;
using core::TqxbExtObj;
using core::TqxbList;
using core::TQXBObj;
using core::TQXBPtr;
using qxtest::TLibrary;
using qxtest::TTestModelBase;

// Records every message box and answers OK; the previous hook comes back at the end.
class TBoxRecorder {
 public:
  struct TBox {
    std::string text, caption;
    platform::TMsgIcon icon;
  };
  TBoxRecorder() {
    previous_ =
        platform::SetMessageBoxHook([this](const std::string& text, const std::string& caption,
                                           platform::TMsgButtons, platform::TMsgIcon icon) {
          boxes.push_back({text, caption, icon});
          return platform::TMsgAnswer::Ok;
        });
  }
  ~TBoxRecorder() { platform::SetMessageBoxHook(previous_); }
  std::vector<TBox> boxes;

 private:
  platform::TMessageBoxHook previous_;
};

// A project folder and a library folder "lib" holding "cl.qxb" (file name in lower case, while
// references name the library "CL").
class ExtBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libDir_ = dir_.File("lib");
    fs::create_directories(libDir_);
    libFile_ = libDir_ + "/cl.qxb";
    {
      TTestModelBase lib;
      ASSERT_NO_FATAL_FAILURE(qxtest::CreateAndOpen(lib, libFile_));
      lib_ = qxtest::BuildLibrary(lib);
      ASSERT_TRUE(lib.EndWork(true));
    }
    prjFile_ = dir_.File("prj.qxb");
    ASSERT_TRUE(prj_.CreateBase(prjFile_, "", 2));
    prj_.SetLibraryPath(libDir_);
    ASSERT_TRUE(prj_.StartWork(prjFile_, ""));
  }
  void TearDown() override { prj_.EndWork(false); }

  // The ids listed in the project's "__EXOL"; empty when there is no such list.
  std::vector<TObjId> ExtList(TQXBase& base) {
    TObjId listId = core::NilObjId;
    if (!base.FindGlobalObject("__EXOL", listId)) return {};
    TQXBPtr<TqxbList> list = core::MakeQXBObj<TqxbList>(&base);
    list->SetId(listId);
    list->Load();
    std::vector<TObjId> ids;
    while (!list->Eof()) ids.push_back(list->NextItemId());
    return ids;
  }
  TQXBPtr<TqxbExtObj> Record(TObjId id) {
    TQXBPtr<TqxbExtObj> ext = core::MakeQXBObj<TqxbExtObj>(&prj_);
    ext->SetId(id);
    ext->Load();
    return ext;
  }
  // Saves and reopens the project with `path` as its library path.
  void Reopen(const std::string& path) {
    ASSERT_TRUE(prj_.EndWork(true));
    prj_.SetLibraryPath(path);
    ASSERT_TRUE(prj_.StartWork(prjFile_, ""));
  }

  qxtest::TTempDir dir_;
  std::string libDir_, libFile_, prjFile_;
  TLibrary lib_{};
  TTestModelBase prj_;
};

// ---- Library folders ----------------------------------------------------------------------------

TEST_F(ExtBaseTest, LibraryPathKeepsExistingFoldersWithoutTrailingSeparator) {
  const std::string other = dir_.File("other");
  fs::create_directories(other);
  const std::string path = libDir_ + "\\;" + dir_.File("missing") + ";;" + other + "/";
  prj_.SetLibraryPath(path);
  EXPECT_EQ(prj_.LibraryPath(), path);
  EXPECT_EQ(prj_.LibraryFolders(), (std::vector<std::string>{libDir_, other}));
  prj_.SetLibraryPath("");
  EXPECT_TRUE(prj_.LibraryFolders().empty());
}

TEST_F(ExtBaseTest, OpensALibraryOnceReadOnlyWhateverTheCaseOfItsFileName) {
  EXPECT_EQ(prj_.OpenExternalBase(""), &prj_);
  EXPECT_EQ(prj_.OpenExternalBase("prj"), &prj_);
  TQXBase* lib = prj_.OpenExternalBase("CL");
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(lib, &prj_);
  EXPECT_EQ(lib->FileName(), "CL");
  EXPECT_TRUE(lib->ReadOnly());
  EXPECT_TRUE(lib->Dependence());
  EXPECT_NE(dynamic_cast<TTestModelBase*>(lib), nullptr);  // the opener's own class
  EXPECT_EQ(prj_.OpenExternalBase("cl"), lib);
  EXPECT_EQ(prj_.OpenExternalBase("Cl"), lib);
  EXPECT_EQ(prj_.ExternalBases().size(), 1u);
  EXPECT_THROW(lib->WriteObj(lib_.text, core::otChStr, 0, 1, "\0"), core::TqxbAccessExc);
  EXPECT_EQ(prj_.OpenExternalBase("NoSuchLib"), nullptr);
}

// A stored library name is a bare name: anything that would reach outside the library folders is
// refused, even when the file it names exists.
TEST_F(ExtBaseTest, NamesThatAreNoBareFileNamesAreRefused) {
  {
    TTestModelBase outside;
    ASSERT_TRUE(outside.CreateBase(dir_.File("x.qxb"), "", 2));
  }
  fs::create_directories(libDir_ + "/sub");
  fs::copy_file(libFile_, libDir_ + "/sub/y.qxb");
  fs::copy_file(libFile_, libDir_ + "/.hidden.qxb");
  const std::vector<std::string> names = {"../x", "/etc/x",  "sub/y", "sub\\y",
                                          "c:x",  ".hidden", "a..b",  std::string("CL\0x", 4)};
  for (const std::string& name : names) {
    EXPECT_EQ(prj_.OpenExternalBase(name), nullptr) << name;
  }
  EXPECT_TRUE(prj_.ExternalBases().empty());
}

TEST_F(ExtBaseTest, LibraryThatFailsToOpenGivesNull) {
  std::ofstream(libDir_ + "/BAD.qxb") << "not a base";
  EXPECT_EQ(prj_.OpenExternalBase("BAD"), nullptr);
  EXPECT_TRUE(prj_.ExternalBases().empty());
}

// ---- References
// -----------------------------------------------------------------------------------

TEST_F(ExtBaseTest, SameTargetTwiceGivesOneRecordAndOneListEntry) {
  const TObjId id = prj_.GetExtObjectId("CL", core::NilObjId, "select TBChart from mainBC;");
  ASSERT_TRUE(core::IsObjId(id));
  EXPECT_EQ(prj_.GetObjType(id) & 0x1F, core::otExtObj);
  EXPECT_EQ(prj_.GetExtObjectId("cl", core::NilObjId, "select TBChart from mainBC;"), id);
  EXPECT_EQ(ExtList(prj_), std::vector<TObjId>{id});
  TQXBPtr<TqxbExtObj> rec = Record(id);
  EXPECT_EQ(rec->ExtBase, "CL");
  EXPECT_EQ(rec->Query, "select TBChart from mainBC;");
  EXPECT_EQ(rec->RefCount, 1);
  ASSERT_EQ(prj_.ExtObjects().size(), 1u);
  EXPECT_EQ(prj_.ExtObjects()[0]->TargetId, lib_.chartMain);
  EXPECT_EQ(prj_.FindExtObject("cl", lib_.chartMain), prj_.ExtObjects()[0].get());
  EXPECT_EQ(prj_.ExtObjectById(id), prj_.ExtObjects()[0].get());

  // A second target gets a second record in the same list.
  const TObjId id2 = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  EXPECT_NE(id2, id);
  EXPECT_EQ(ExtList(prj_), (std::vector<TObjId>{id, id2}));
}

TEST_F(ExtBaseTest, ObjectAtAndLoadingFollowTheReferenceIntoTheLibrary) {
  const TObjId id = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  TQXBPtr<TQXBObj> target = prj_.ObjectAt(id);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Id(), lib_.dev1);
  EXPECT_EQ(target->Base(), prj_.OpenExternalBase("CL"));

  TQXBPtr<TQXBObj> obj = core::MakeQXBObj<TQXBObj>(&prj_);
  obj->SetId(id);
  obj->ResolveExtObj();
  EXPECT_EQ(obj->Id(), lib_.dev1);
  EXPECT_EQ(obj->Base(), prj_.OpenExternalBase("CL"));
  // An external-object record itself stays what it is.
  TQXBPtr<TqxbExtObj> rec = Record(id);
  rec->ResolveExtObj();
  EXPECT_EQ(rec->Id(), id);
}

TEST_F(ExtBaseTest, OwnBaseAndMissingLibraryNeedNoRecord) {
  // Without a dictionary, a query on the project fails before anything is made.
  EXPECT_THROW(prj_.GetExtObjectId("", core::NilObjId, "select from mainDev"), core::QXB_Error);
  const TLibrary local = qxtest::BuildLibrary(prj_);
  EXPECT_EQ(prj_.GetExtObjectId("", core::NilObjId, "select from mainDev"), local.dev1);
  EXPECT_EQ(prj_.GetExtObjectId("Prj", core::NilObjId, "select from mainBC"), local.chartMain);
  EXPECT_EQ(prj_.GetExtObjectId("NOLIB", core::NilObjId, "select from mainDev"), core::NilObjId);
  EXPECT_TRUE(ExtList(prj_).empty());
  EXPECT_TRUE(prj_.ExtObjects().empty());
}

TEST_F(ExtBaseTest, QueryErrorsNameTheQuery) {
  try {
    prj_.GetExtObjectId("CL", core::NilObjId, "select ALL TDevClass from CL");
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "select ALL TDevClass from CL: Too many objects");
  }
  try {
    prj_.GetExtObjectId("CL", core::NilObjId, "select TBChartNode from CL");
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "select TBChartNode from CL: Object not found");
  }
  EXPECT_THROW(prj_.GetExtObjectId("CL", core::NilObjId, "select from Missing"), core::TSqlError);
  // ANY is the default: several matches give the first.
  EXPECT_TRUE(core::IsObjId(prj_.GetExtObjectId("CL", core::NilObjId, "select TDevClass from CL")));
  EXPECT_EQ(ExtList(prj_).size(), 1u);
}

// A reference made from a context starts its query at the context's target and counts one more
// reference to the context; releasing counts down, and at 0 the reference leaves "__EXOL".
TEST_F(ExtBaseTest, ContextReferencesAndCountingDown) {
  const TObjId chart = prj_.GetExtObjectId("CL", core::NilObjId, "select TBChart from mainBC;");
  const TObjId node = prj_.GetExtObjectId("CL", chart, "select TBChartNode from Nodes;");
  ASSERT_TRUE(core::IsObjId(node));
  EXPECT_EQ(prj_.ExtObjectById(node)->TargetId, lib_.nodeStart);
  EXPECT_EQ(Record(node)->ContextId, chart);
  EXPECT_EQ(Record(chart)->RefCount, 2);
  EXPECT_EQ(prj_.ExtObjectById(chart)->RefCount, 2);
  // A context that is no external reference selects nothing.
  EXPECT_EQ(prj_.SelectObject(prj_.OpenExternalBase("CL"), lib_.text, "select from mainDev"),
            core::NilObjId);

  prj_.ReleaseExtObject(chart);
  EXPECT_EQ(Record(chart)->RefCount, 1);
  EXPECT_EQ(ExtList(prj_), (std::vector<TObjId>{chart, node}));
  prj_.ReleaseExtObject(node);
  EXPECT_EQ(prj_.ExtObjectById(node), nullptr);
  EXPECT_EQ(ExtList(prj_), std::vector<TObjId>{chart});
  // The owner deletes the record, now counted 0; the context's count goes down with it.
  TQXBPtr<TqxbExtObj> rec = Record(node);
  EXPECT_EQ(rec->RefCount, 0);
  rec->Delete();
  EXPECT_NE(prj_.GetObjType(node) & 0x1F, core::otExtObj);
  EXPECT_EQ(prj_.ExtObjectById(chart), nullptr);
  EXPECT_EQ(Record(chart)->RefCount, 0);
  EXPECT_TRUE(ExtList(prj_).empty());
  // Ids that are no loaded references are left alone.
  prj_.ReleaseExtObject(core::NilObjId);
  prj_.ReleaseExtObject(lib_.text);
}

TEST_F(ExtBaseTest, ADiscardedLevelTakesBackTheReferencesMadeAndReleasedInsideIt) {
  const TObjId chart = prj_.GetExtObjectId("CL", core::NilObjId, "select TBChart from mainBC;");
  prj_.BeginTempLevel();
  const TObjId dev = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  prj_.ReleaseExtObject(chart);
  EXPECT_EQ(prj_.ExtObjectById(chart), nullptr);
  EXPECT_NE(prj_.ExtObjectById(dev), nullptr);
  prj_.CancelTempLevel();

  // The record made inside the level is gone, so its reference is no longer loaded; the one
  // released inside it is loaded again with its old count.
  EXPECT_EQ(prj_.ExtObjectById(dev), nullptr);
  ASSERT_NE(prj_.ExtObjectById(chart), nullptr);
  EXPECT_EQ(prj_.ExtObjectById(chart)->RefCount, 1);
  EXPECT_EQ(Record(chart)->RefCount, 1);
  EXPECT_EQ(ExtList(prj_), std::vector<TObjId>{chart});
  // Asked again, the reference is made anew, as a record of its own.
  const TObjId again = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  EXPECT_EQ(prj_.GetObjType(again) & 0x1F, core::otExtObj);
  EXPECT_EQ(ExtList(prj_), (std::vector<TObjId>{chart, again}));

  // A saved level keeps what was made inside it.
  prj_.BeginTempLevel();
  const TObjId node = prj_.GetExtObjectId("CL", chart, "select TBChartNode from Nodes;");
  prj_.CommitTempLevel();
  EXPECT_NE(prj_.ExtObjectById(node), nullptr);
  EXPECT_EQ(prj_.ExtObjectById(chart)->RefCount, 2);
}

TEST_F(ExtBaseTest, QueriesWithConditions) {
  EXPECT_EQ(prj_.SelectObject(prj_.OpenExternalBase("CL"), core::NilObjId,
                              "select TDevClass from CL where Name='CDevice';"),
            lib_.dev1);
  const TObjId chart = prj_.GetExtObjectId("CL", core::NilObjId, "select TBChart from mainBC;");
  const TObjId init =
      prj_.GetExtObjectId("CL", chart, "select TBChartNode from Nodes where Name='Init';");
  EXPECT_EQ(prj_.ExtObjectById(init)->TargetId, lib_.nodeInit);
  TQXBPtr<TQXBObj> target = prj_.ObjectAt(init);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Id(), lib_.nodeInit);
}

// A damaged base whose reference is its own context: resolving it stops with an error instead of
// recursing without end, and at open it is reported like any unresolved entry.
TEST_F(ExtBaseTest, ReferenceThatIsItsOwnContextRaises) {
  const TObjId id = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  TQXBPtr<TqxbExtObj> rec = Record(id);
  rec->ContextId = id;
  rec->Store();
  TBoxRecorder boxes;
  Reopen(libDir_);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, core::ObjIdToText(id) + " select from mainDev");
  EXPECT_TRUE(prj_.ExtObjects().empty());
  try {
    prj_.GetExtObject(id);
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "External references nested too deep");
  }
}

// ---- Loading at open
// --------------------------------------------------------------------------------

TEST_F(ExtBaseTest, ReferencesAreLoadedWhenTheProjectOpens) {
  const TObjId a = prj_.GetExtObjectId("CL", core::NilObjId, "select TBChart from mainBC;");
  const TObjId b = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  Reopen(libDir_);
  TBoxRecorder boxes;
  ASSERT_EQ(prj_.ExtObjects().size(), 2u);
  EXPECT_EQ(prj_.ExtObjectById(a)->TargetId, lib_.chartMain);
  EXPECT_EQ(prj_.ExtObjectById(b)->TargetId, lib_.dev1);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ExtBaseTest, NoLibraryFolderLoadsNothingAndShowsNothing) {
  prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  TBoxRecorder boxes;
  Reopen("");
  EXPECT_TRUE(prj_.ExtObjects().empty());
  EXPECT_TRUE(boxes.boxes.empty());
}

// Each entry that does not resolve (its library missing, or its query failing) is reported once;
// the open succeeds and the entries stay listed.
TEST_F(ExtBaseTest, UnresolvedEntriesAreReportedOneBoxEach) {
  const TObjId a = prj_.GetExtObjectId("CL", core::NilObjId, "select TBChart from mainBC;");
  const TObjId b = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  const TObjId c = prj_.GetExtObjectId("CL", core::NilObjId, "select TOther from CL");
  // c's query now fails in the library: its class is gone from the query.
  TQXBPtr<TqxbExtObj> rec = Record(c);
  rec->Query = "select TGone from CL";
  rec->Store();
  const std::string emptyFolder = dir_.File("empty");
  fs::create_directories(emptyFolder);
  {
    TBoxRecorder boxes;
    Reopen(emptyFolder);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    const std::vector<TObjId> ids{a, b, c};
    const std::vector<std::string> queries{"select TBChart from mainBC;", "select from mainDev",
                                           "select TGone from CL"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(boxes.boxes[i].caption, "Unresolved external reference");
      EXPECT_EQ(boxes.boxes[i].text, core::ObjIdToText(ids[i]) + " " + queries[i]);
      EXPECT_EQ(boxes.boxes[i].icon, platform::TMsgIcon::Error);
    }
    EXPECT_TRUE(prj_.ExtObjects().empty());
    EXPECT_EQ(ExtList(prj_), ids);
  }
  {
    TBoxRecorder boxes;
    Reopen(libDir_);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, core::ObjIdToText(c) + " select TGone from CL");
    EXPECT_EQ(prj_.ExtObjects().size(), 2u);
    EXPECT_TRUE(prj_.IsOpen());
  }
}

// A project destroyed while open frees its cache before its libraries: the cache may hold an
// object loaded from one of them.
TEST_F(ExtBaseTest, DestructionFreesTheCacheBeforeTheLibraries) {
  const TObjId id = prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  ASSERT_TRUE(prj_.EndWork(true));
  auto prj = std::make_unique<TTestModelBase>();
  prj->SetLibraryPath(libDir_);
  ASSERT_TRUE(prj->StartWork(prjFile_, ""));
  prj->SetDependence(true);
  EXPECT_EQ(prj->GetObject(id, nullptr)->Base(), prj->OpenExternalBase("CL"));
  prj.reset();
  EXPECT_TRUE(core::FileNotInUse(libFile_));
  prj_.SetLibraryPath(libDir_);
  ASSERT_TRUE(prj_.StartWork(prjFile_, ""));
}

TEST_F(ExtBaseTest, EndWorkFreesLibrariesAndReferences) {
  prj_.GetExtObjectId("CL", core::NilObjId, "select from mainDev");
  ASSERT_EQ(prj_.ExternalBases().size(), 1u);
  ASSERT_TRUE(prj_.EndWork(true));
  EXPECT_TRUE(prj_.ExternalBases().empty());
  EXPECT_TRUE(prj_.ExtObjects().empty());
  EXPECT_TRUE(prj_.LibraryFolders().empty());
  EXPECT_TRUE(core::FileNotInUse(libFile_));  // the library is closed
  prj_.SetLibraryPath(libDir_);
  ASSERT_TRUE(prj_.StartWork(prjFile_, ""));
}

}  // namespace
