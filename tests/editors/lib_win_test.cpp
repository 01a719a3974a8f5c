// The library window's and the class chooser's rules on a project compiled by qxlc with the
// installed system library: what the chooser lists and lets pick, the refusals that keep a
// structure from containing itself (also through deeper structures and a cyclic superclass
// chain), the import of a library class, and the library window's caption, height, help target
// and drops.
#include "tests/editors/lib_fixture.h"

namespace editors {
namespace {

using LibWinTest = testing::LibFixture;

TEST_F(LibWinTest, PlacementRefusesEveryRoadToARecursiveStructure) {
  auto b = Class("B");
  struct Case { const char* placed; bool refused; };
  const Case cases[] = {
      {"B", true},      // itself
      {"B2", true},     // a descendant
      {"A", true},      // holds a B
      {"W", true},      // holds an A, which holds a B
      {"Free", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!PlacementRefusal(*b, *Class(c.placed)).empty(), c.refused) << c.placed;
  // An ancestor: B2 may not hold a B.
  EXPECT_FALSE(PlacementRefusal(*Class("B2"), *b).empty());
  // W may hold anything that does not lead back to W.
  EXPECT_TRUE(PlacementRefusal(*Class("W"), *Class("A")).empty());
}

TEST_F(LibWinTest, PlacementEndsOnACyclicSuperclassChain) {
  // B names B2 as its superclass while B2 extends B: the chain runs in a circle.
  auto b = Class("B");
  b->Ancestor = base_.FindClassId("B2");
  b->Store();
  EXPECT_FALSE(PlacementRefusal(*Class("Free"), *Class("B2")).empty());
  EXPECT_FALSE(PlacementRefusal(*Class("B2"), *Class("Free")).empty());
}

TEST_F(LibWinTest, ChooserListsLibrariesAndProjectWithTheCallersRefusals) {
  auto w = Class("W");
  TChooserContent c = CollectChooserContent(base_, w.get(), nullptr);
  ASSERT_EQ(c.Libraries.size(), 1u);
  EXPECT_EQ(c.Libraries[0].Name, "SysLib");
  const TClassEntry* root = Find(c.Libraries[0].Classes, "CDevice");
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->Selectable);
  EXPECT_EQ(Find(c.Project, "W"), nullptr);  // the class whose superclass is chosen
  ASSERT_NE(Find(c.Project, "B"), nullptr);
  EXPECT_TRUE(Find(c.Project, "B")->Selectable);

  // For a new instance in A's structure: A itself, W (holds A) refused; B and Free may go in.
  auto a = Class("A");
  c = CollectChooserContent(base_, nullptr, a.get());
  struct Case { const char* name; bool selectable; };
  for (const Case& k : {Case{"A", false}, Case{"W", false}, Case{"B", true}, Case{"Free", true}}) {
    const TClassEntry* e = Find(c.Project, k.name);
    ASSERT_NE(e, nullptr) << k.name;
    EXPECT_EQ(e->Selectable, k.selectable) << k.name << " " << e->Refusal;
  }
}

TEST_F(LibWinTest, ChooserLeavesOutALibraryThatDoesNotOpen) {
  UseLibrary("NoSuchLib|01.01.2020 00:00:00");
  TChooserContent c = CollectChooserContent(base_, nullptr, nullptr);
  ASSERT_EQ(c.Libraries.size(), 1u);
  EXPECT_EQ(c.Libraries[0].Name, "SysLib");
}

TEST_F(LibWinTest, PickingALibraryClassImportsIt) {
  UseLibrary("MyLib");
  TChooserContent c = CollectChooserContent(base_, nullptr, nullptr);
  ASSERT_EQ(c.Libraries.size(), 2u);
  EXPECT_EQ(c.Libraries[1].Name, "MyLib");
  const TClassEntry* pick = Find(c.Libraries[1].Classes, "Pump");
  ASSERT_NE(pick, nullptr);
  EXPECT_TRUE(pick->Selectable);
  EXPECT_TRUE(core::IsNilObjId(base_.FindClassId("MYLIB.Pump")));
  auto imported = TakeChosenClass(base_, *pick);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->Base(), &base_);
  EXPECT_EQ(imported->Id(), base_.FindClassId("MYLIB.Pump"));
  // Picked again: the same local copy.
  EXPECT_EQ(TakeChosenClass(base_, *pick)->Id(), imported->Id());
  // A project class is taken as it is.
  auto free = TakeChosenClass(base_, *Find(c.Project, "Free"));
  ASSERT_TRUE(free);
  EXPECT_EQ(free->Id(), base_.FindClassId("Free"));
}

TEST_F(LibWinTest, LibraryWindowCaptionHeightHelpAndDrops) {
  core::TQXBase* sys = base_.OpenExternalBase("SysLib");
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(LibraryCaption(*sys), "Library - [SYSLIB]");
  EXPECT_EQ(LibraryClientHeight(0, 16), 15);
  EXPECT_EQ(LibraryClientHeight(3, 16), 58);

  auto help = ClassHelp(*sys, "/opt/qx", "Pipe");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->File, "/opt/qx/Help/syslib.hlp");
  EXPECT_EQ(help->Topic, "PIPE");
  EXPECT_FALSE(ClassHelp(*sys, "/opt/qx", "CDevice"));
  // Another library's help lies next to its file, in the folder it was found in.
  core::TQXBase* lib = base_.OpenExternalBase("MyLib");
  ASSERT_NE(lib, nullptr);
  auto own = ClassHelp(*lib, "/opt/qx", "Pump");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->File, libDir_.File("MyLib.hlp"));
  EXPECT_EQ(own->Topic, "PUMP");

  auto b = Class("B");
  EXPECT_FALSE(LibraryAcceptsDrop(*sys, false, b.get()));  // the system library
  EXPECT_TRUE(LibraryAcceptsDrop(*lib, false, b.get()));
  EXPECT_FALSE(LibraryAcceptsDrop(*lib, true, b.get()));  // started here
  EXPECT_FALSE(LibraryAcceptsDrop(*lib, false, base_.LL.get()));  // not a class
}

}  // namespace
}  // namespace editors
