// Helpers of the kernel tests: file bytes, a page laid out by hand from the format table, a stub
// user recording what the record operations ask of it, and error capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/qxbkernc.h"

namespace qxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Offset of cell (page, cell) in the file, straight from the format table.
inline std::size_t CellOffset(std::uint32_t page, std::uint32_t cell) {
  return (page - 1) * 32768u + 18u + (cell - 1) * 25u;
}

inline void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t GetLe32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Appends one formatted page: number, flags 0, every cell free and linked to the next; the last
// cell links to `lastLink`.
inline void AppendFormattedPage(Bytes& file, std::uint16_t pageNo, std::uint32_t lastLink) {
  std::size_t base = file.size();
  file.resize(base + 32768, 0);
  PutLe(file, base, pageNo, 2);
  for (std::uint32_t c = 1; c <= 1310; ++c) {
    std::size_t at = base + 18 + (c - 1) * 25;
    file[at + 5] = 1;  // otFree
    PutLe(file, at + 6, c < 1310 ? pageNo + (c + 1) * 65536u : lastLink, 4);
  }
}

// Error number of the QXB_Error `f` raises; 0 when it raises nothing, -1 for another exception.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kernel::QXB_Error& e) {
    return e.Number();
  } catch (...) {
    return -1;
  }
  return 0;
}

// A user that records the undo records it is given and can pretend to be inside a level.
class TStubUser : public kernel::TqxbUserBase {
 public:
  struct TRecord {
    kernel::TUndoKind kind;
    kernel::TObjId id;
    std::uint8_t type, cls;
    Bytes data;
  };
  using TqxbUserBase::TqxbUserBase;

  bool recording = false;         // RecordsUndo
  bool inLevel = false;           // InTempLevel
  bool levelHoldsImages = false;  // the Temp methods answer (else the file does)
  std::vector<TRecord> records;
  std::vector<std::string> levelCalls;

  bool InTempLevel() const override { return inLevel; }
  bool RecordsUndo() const override { return recording; }
  void RecordUndo(kernel::TUndoKind kind, kernel::TObjId id, std::uint8_t objType, std::uint8_t cls,
                  std::int32_t length, const std::uint8_t* data) override {
    records.push_back({kind, id, objType, cls, data ? Bytes(data, data + length) : Bytes{}});
  }
  std::optional<bool> ReadTemp(kernel::TObjId, std::uint8_t, std::uint8_t, void* buffer,
                               std::int32_t bufSize) override {
    levelCalls.push_back("read");
    if (!levelHoldsImages) return std::nullopt;
    if (bufSize > 0) static_cast<std::uint8_t*>(buffer)[0] = 0xEE;
    return true;
  }
  bool DescribeTemp(kernel::TObjId, std::uint8_t& objType, std::uint8_t& cls,
                    std::int32_t& length) override {
    levelCalls.push_back("describe");
    if (!levelHoldsImages) return false;
    objType = kernel::otDeleted;
    cls = 0;
    length = 0;
    return true;
  }
  bool WriteTemp(kernel::TObjId, std::uint8_t, std::uint8_t, std::int32_t, const void*) override {
    levelCalls.push_back("write");
    return true;
  }
  bool CreateTemp(const void*, std::uint8_t, std::uint8_t, std::int32_t,
                  kernel::TObjId& id) override {
    levelCalls.push_back("create");
    id = kernel::MakeObjId(1, 1309);
    return true;
  }
  bool DeleteTemp(kernel::TObjId, std::uint8_t, std::uint8_t) override {
    levelCalls.push_back("delete");
    return true;
  }
};

// A class table from (class, ancestors) pairs.
inline std::unique_ptr<kernel::TClassTable> MakeClassTable(
    std::initializer_list<std::pair<int, std::initializer_list<int>>> classes) {
  auto table = std::make_unique<kernel::TClassTable>();
  for (const auto& [cls, ancestors] : classes) {
    if (table->entries.size() <= static_cast<std::size_t>(cls)) table->entries.resize(cls + 1);
    kernel::TClassInfo info;
    for (int a : ancestors) info.set(a);
    table->entries[cls] = info;
  }
  return table;
}

inline Bytes Pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

}  // namespace qxtest
