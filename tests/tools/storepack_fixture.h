// Test support for the compression tool: a fragmented base (the copy tool's source fixture with a
// cloud of points of which every third was deleted, a global object no variable names, and a
// record with nil members and a reference to an object reached only through it), a run of the
// job with the fake windows, and the checks every end of a run must pass.
#pragma once

#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/tools/content_compare.h"
#include "tools/storepack/compresw.h"

namespace qxtest {

// Class numbers of the fixture dictionary (BuildFixtureDict).
inline constexpr std::uint8_t kLeafClass = 3;
inline constexpr std::uint8_t kPointClass = 4;

// The global objects of a fragmented base.
inline const std::vector<std::string> kPackGlobals = {"Main",   "Items", "Point",
                                                      "__EXOL", "Cloud", "Loose"};

// BuildSourceBase, then `points` points in the list "Cloud" of which every third is deleted again
// (with its list node), and "Loose": a leaf with nil members whose code-18 field refers to a point
// nothing else reaches.
inline void BuildFragmentedBase(const std::string& file, int points,
                                const std::string& keyWord = "") {
  ASSERT_NO_FATAL_FAILURE(BuildSourceBase(file, keyWord));
  core::TQXBase b;
  b.SetKeyWord(keyWord);
  ASSERT_TRUE(b.StartWork(file, keyWord));
  core::TQXBPtr<core::TqxbList> cloud = core::MakeQXBObj<core::TqxbList>(&b);
  cloud->Insert();
  core::TQXBPtr<core::TQXBObj> item = core::MakeQXBObj<core::TQXBObj>(&b);
  for (int i = 0; i < points; ++i) {
    item->SetId(PointObj(b, kPointClass, i, -i, 0));
    cloud->AddLastItem(*item);
  }
  for (std::int32_t k = cloud->Count(); k >= 1; --k) {
    if (k % 3 != 0) continue;
    cloud->Seek(k);
    const core::TObjId id = cloud->CurrentItemId();
    cloud->RemoveCurrentItem();
    ASSERT_TRUE(b.DeleteObj(id, core::otUserObject, kPointClass));
  }
  b.RegisterGlobalObject("Cloud", cloud->Id());
  const core::TObjId hidden = PointObj(b, kPointClass, 42, 43, 0);
  const core::TObjId loose = TModelRecord(103).U32(88, hidden).Create(b, kLeafClass);
  b.RegisterGlobalObject("Loose", loose);
  ASSERT_TRUE(b.EndWork(true));
}

// Runs the job on `args`; `onPump(job, n)` at the n-th turn of the message loop.
struct TPackOutcome {
  tools::TExitCode code = tools::TExitCode::Error;
  tools::TCompressJob::TState state = tools::TCompressJob::TState::Created;
  std::string status;
  std::int32_t sourcePages = 0, newPages = 0;
};
inline TPackOutcome RunPack(TFakeUi& ui, const std::vector<std::string>& args,
                            const std::function<void(tools::TCompressJob&, int)>& onPump = {},
                            const tools::TAskPath& askPath = {}, const std::string& input = "") {
  std::istringstream in(input);
  tools::TCompressJob job(ui, in);
  if (onPump) ui.onPump = [&](int n) { onPump(job, n); };
  if (job.Start(args, askPath) == tools::TCompressJob::TState::Ready) job.Run();
  ui.onPump = nullptr;
  return {job.ExitCode(), job.State(), job.Status(), job.SourcePages(), job.NewPages()};
}

// No object of `file` carries a mark.
inline int MarkedObjects(const std::string& file, const std::string& keyWord) {
  std::unique_ptr<tools::TToolBase> b = tools::OpenReadOnly(file, keyWord);
  if (!b) return -1;
  int marked = 0;
  for (std::int32_t p = 1; p <= b->PageCount(); ++p) {
    for (std::int32_t c = 1; c <= b->CellCount(); ++c) {
      const core::TObjId id =
          kernel::MakeObjId(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(c));
      const std::uint8_t t = b->GetObjType(id) & 0x1F;
      if (t == 0 || t == kernel::otFree || t == kernel::otInvalid) continue;
      if (QXBObjectIsMarked(b->BaseHandle(), b->UserNumber(), id, 0xE0) != 0) ++marked;
    }
  }
  b->EndWork(false);
  return marked;
}

// The bases `a` and `b` hold the same content over the fragmented base's global objects; the
// number of objects mapped.
inline std::size_t ExpectSameContent(const std::string& a, const std::string& b,
                                     const std::string& keyWord) {
  std::unique_ptr<tools::TToolBase> s = tools::OpenReadOnly(a, keyWord);
  std::unique_ptr<tools::TToolBase> d = tools::OpenReadOnly(b, keyWord);
  EXPECT_TRUE(s && d);
  if (!s || !d) return 0;
  TContentComparer cmp(*s, *d);
  for (const std::string& g : kPackGlobals) cmp.Global(g);
  EXPECT_TRUE(cmp.Diffs().empty()) << ::testing::PrintToString(cmp.Diffs());
  const std::size_t mapped = cmp.Mapped();
  s->EndWork(false);
  d->EndWork(false);
  return mapped;
}

}  // namespace qxtest
