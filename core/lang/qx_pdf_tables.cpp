// The built-in function library: numeric table files read by VECTORFROMFILE and MATRIXFROMFILE,
// and the folder in which bare table-file names are looked up. Core layer (unit qx_pdf).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_pdf.h"
#include "core/lang/qx_pdf_impl.h"

namespace core {

namespace {

// The folder of bare table-file names: the project's folder, set by the host program.
std::string& TableDirVar() {
  static std::string dir;
  return dir;
}

// FileName as it is opened: a name holding "/" is a path; a bare name lies in TableDir.
std::string ResolveTableFile(const std::string& fileName) {
  const std::string& dir = TableDirVar();
  if (fileName.find('/') != std::string::npos || dir.empty()) return fileName;
  return dir.back() == '/' ? dir + fileName : dir + "/" + fileName;
}

// The lines of the file without their line ends (LF, or CR LF); a last line without LF counts.
// False when the file is not a regular file that can be opened.
bool ReadTableLines(const std::string& file, std::vector<std::string>& lines) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return true;
}

// The items of a line: runs of characters up to a blank, each after the blanks, tabs, CRs and LFs
// before it; a zero byte ends the line. Blanks at the end of the line make no empty item.
std::vector<std::string> SplitItems(const std::string& line) {
  std::vector<std::string> items;
  const std::size_t end = std::min(line.size(), line.find('\0'));
  std::size_t pos = 0;
  while (pos < end) {
    while (pos < end &&
           (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\n' || line[pos] == '\r'))
      ++pos;
    if (pos == end) break;
    const std::size_t start = pos;
    while (pos < end && line[pos] != ' ') ++pos;
    items.push_back(line.substr(start, pos - start));
  }
  return items;
}

// The detail of error 16: the file and the position of the bad element.
std::string CellText(const std::string& file, std::size_t row, std::int64_t column) {
  return file + " [" + std::to_string(row) + "," + std::to_string(column) + "]";
}

}  // namespace

void SetTableDir(std::string dir) { TableDirVar() = std::move(dir); }

const std::string& TableDir() { return TableDirVar(); }

TVariant VectorFromFile(const std::string& fileName, const TVariant& column) {
  static constexpr std::string_view kName = "VectorFromFile";
  const std::string file = ResolveTableFile(fileName);
  std::vector<std::string> lines;
  if (!ReadTableLines(file, lines)) RaisePdfError(kName, 14, file);

  std::size_t next = 0;     // the next line to read
  std::int64_t lineNo = 0;  // lines read, the header included
  std::int64_t index = 0;   // the 1-based column
  if (column.VarType() == TVarType::varString) {
    const std::vector<std::string> header =
        next < lines.size() ? SplitItems(lines[next++]) : std::vector<std::string>{};
    for (std::size_t k = 0; k < header.size() && index == 0; ++k)
      if (VarCompare(TVariant::FromString(header[k]), column) == TVarRelation::vrEqual)
        index = static_cast<std::int64_t>(k) + 1;
    if (index == 0) RaisePdfError(kName, 15, column.AsString());
    lineNo = 1;
  } else {
    index = column.IsEmpty() ? 1 : column.AsInteger();
  }

  std::vector<double> values;
  std::string item;  // a column of 0 or less keeps the previous line's item
  for (; next < lines.size(); ++next) {
    ++lineNo;
    if (index > 0) {
      const std::vector<std::string> items = SplitItems(lines[next]);
      item = static_cast<std::size_t>(index) <= items.size() ? items[index - 1] : std::string();
    }
    double value;
    if (!TryTextToFloat(item, value)) {
      if (lineNo > 1) RaisePdfError(kName, 16, CellText(file, values.size() + 1, index));
      continue;  // a header on the first line
    }
    values.push_back(value);
  }

  TVariant result = pdf_impl::NewMatrix(static_cast<std::int32_t>(values.size()), 1);
  std::copy(values.begin(), values.end(), result.MutableArray().Data());
  return result;
}

TVariant MatrixFromFile(const std::string& fileName) {
  static constexpr std::string_view kName = "MatrixFromFile";
  const std::string file = ResolveTableFile(fileName);
  std::vector<std::string> lines;
  if (!ReadTableLines(file, lines)) RaisePdfError(kName, 14, file);

  std::vector<std::vector<double>> rows;
  std::size_t cols = 0;
  for (std::size_t lineNo = 1; lineNo <= lines.size(); ++lineNo) {
    const std::vector<std::string> items = SplitItems(lines[lineNo - 1]);
    std::vector<double> row;
    row.reserve(items.size());
    for (const std::string& text : items) {
      double value;
      if (!TryTextToFloat(text, value)) break;
      row.push_back(value);
    }
    if (row.size() < items.size()) {
      if (lineNo > 1) RaisePdfError(kName, 16, CellText(file, rows.size() + 1, row.size() + 1));
      continue;  // a header on the first line
    }
    cols = std::max(cols, row.size());
    rows.push_back(std::move(row));
  }

  TVariant result =
      pdf_impl::NewMatrix(static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(cols));
  double* data = result.MutableArray().Data();
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      data[pdf_impl::At(static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(i + 1),
                        static_cast<std::int32_t>(j + 1))] = rows[i][j];
  return result;
}

}  // namespace core
