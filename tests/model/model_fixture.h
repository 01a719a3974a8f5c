// Test support for the model layer: a base whose factory and deletion know the model schema (as
// the model base does), made fresh for each test with the schema's system dictionary so that the
// kernel lets records be read through their ancestor classes; raw record access and a count of
// the live records of a base.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "kernel/qxbkernl.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"
#include "tests/core/store/qxbase_fixture.h"
#include "tests/platform/test_support.h"

namespace qxtest {

// Type-9 records load as objects of their schema class; deleting one deletes what it owns.
class TSchemaBase : public core::TQXBase {
 public:
  core::TQXBPtr<core::TQXBObj> ObjectAt(core::TObjId id) override {
    if ((GetObjType(id) & 0x7F) == core::otUserObject) {
      try {
        return model::LoadSchemaObject(*this, id);
      } catch (const std::exception&) {
        return {};
      }
    }
    return core::TQXBase::ObjectAt(id);
  }
  const core::TQXBObjClass* GetObjectClass(core::TObjId id) override {
    if (const core::TQXBObjClass* cls = core::TQXBase::GetObjectClass(id)) return cls;
    return model::StoredSchemaClass(*this, id);
  }
  void DeleteUserObject(core::TObjId id) override { model::DeleteSchemaObject(*this, id); }

 protected:
  std::unique_ptr<core::TQXBase> NewInstance() const override {
    return std::make_unique<TSchemaBase>();
  }
};

// The stored bytes of record `id`, read through its own class.
inline std::vector<std::uint8_t> RawRecord(core::TQXBase& base, core::TObjId id) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(base.GetObjLength(id)));
  base.ReadObj(id, base.GetObjType(id) & 0x7F, base.GetObjUserDescr(id), bytes.data(),
               static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// The number of live records (head cells of any stored type) of the open base.
inline int LiveRecords(core::TQXBase& base) {
  constexpr std::uint32_t kPageSize = 32768;
  constexpr std::uint32_t kCellsPerPage = 1310;
  const std::uint32_t pages =
      static_cast<std::uint32_t>(::qxbFileSize(base.BaseHandle(), base.UserNumber())) / kPageSize;
  int live = 0;
  for (std::uint32_t page = 1; page <= pages; ++page) {
    for (std::uint32_t cell = 1; cell <= kCellsPerPage; ++cell) {
      std::uint8_t type = 0;
      std::uint8_t cls = 0;
      ::GetQXBObjDescr(base.BaseHandle(), base.UserNumber(), (cell << 16) | page, &type, &cls);
      type &= 0x1F;
      if (type != 0 && type != core::otFree && type != core::otDeleted && type != core::otInvalid) {
        ++live;
      }
    }
  }
  return live;
}

// A class `name` deriving from `ancestor` (nil: none named), appended to the project's classes.
inline core::TObjId AddClass(model::tQXP& db, const std::string& name, core::TObjId ancestor) {
  auto cls = core::MakeQXBObj<model::TDevClass>(&db);
  cls->Name->Value = name;
  cls->Ancestor = ancestor;
  cls->Insert();
  db.CL->AddLastItem(*cls);
  return cls->Id();
}

// A device instance `name` of class `of` in the structure of class `cls` of `base` (the structure
// is made when the class has none).
inline core::TObjId AddInstance(core::TQXBase& base, core::TObjId cls, const std::string& name,
                                core::TObjId of) {
  auto c = core::MakeQXBObj<model::TDevClass>(&base);
  c->SetId(cls);
  c->Load();
  auto str = core::MakeQXBObj<model::TDevStr>(&base);
  if (core::IsNilObjId(c->Structure)) {
    str->Owner = cls;
    str->Insert();
    c->Structure = str->Id();
    c->Store();
  } else {
    str->SetId(c->Structure);
    str->Load();
  }
  auto inst = core::MakeQXBObj<model::TDevInst>(&base);
  inst->Name->Value = name;
  inst->DevClass = of;
  inst->Insert();
  str->LS->AddLastItem(*inst);
  return inst->Id();
}

// A stored polyline of `points` (x, y pairs, 32-bit little-endian each).
inline core::TObjId StorePolyline(core::TQXBase& base,
                                  const std::vector<std::pair<std::int32_t, std::int32_t>>& points) {
  auto line = core::MakeQXBObj<core::TqxbPolyline>(&base);
  std::vector<std::uint8_t> bytes;
  for (auto [x, y] : points) {
    for (std::int32_t v : {x, y}) {
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
  }
  line->SetData(bytes);
  line->Store();
  return line->Id();
}

// A fresh base with the schema's dictionary, open through base_ for each test and closed without
// saving after it.
class SchemaBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.CreateBase(file_, "", 2));
    ASSERT_TRUE(base_.StartWork(file_, ""));
    model::RegisterSchemaDictionary(base_);
    ASSERT_TRUE(base_.EndWork(true));
    // The kernel reads the dictionary's class ancestry when it opens the file.
    ASSERT_TRUE(base_.StartWork(file_, ""));
  }
  void TearDown() override { base_.EndWork(false); }

  // A new object of class T on the base, not stored.
  template <class T>
  core::TQXBPtr<T> New() {
    return core::MakeQXBObj<T>(&base_);
  }
  // A new object of class T on the base loaded from record `id`.
  template <class T>
  core::TQXBPtr<T> LoadAs(core::TObjId id) {
    core::TQXBPtr<T> obj = core::MakeQXBObj<T>(&base_);
    obj->SetId(id);
    obj->Load();
    return obj;
  }
  bool Exists(core::TObjId id) {
    const std::uint8_t type = base_.GetObjType(id) & 0x1F;
    return type != core::otFree && type != core::otDeleted && type != core::otInvalid && type != 0;
  }

  TTempDir dir_;                               // removed after the test
  std::string file_ = dir_.File("model.qxb");  // the base file
  TSchemaBase base_;                           // open on file_ during the test
};

}  // namespace qxtest
