// Check reports and model exceptions. Model layer (unit IDE_type).
#include "model/report/ide_type.h"

namespace model {

// Builds report trees and their display lines; a node returned by AddChild keeps its address while
// siblings are added, since Children holds pointers to the nodes.
TErrorInfo* TErrorInfo::AddChild(core::TObjId objId, std::string msg) {
  Children.push_back(std::make_unique<TErrorInfo>(objId, std::move(msg)));
  return Children.back().get();
}

std::string ErrorLine(std::string_view elementText, const TErrorInfo& node) {
  std::string line(elementText);
  // A grouping node, having no message, shows the element text alone.
  if (!node.Msg.empty()) line += "  -- " + node.Msg;
  return line;
}

TideException::~TideException() = default;
TAlgException::~TAlgException() = default;
TEqException::~TEqException() = default;
TideDevInstExc::~TideDevInstExc() = default;
TideLinkExc::~TideLinkExc() = default;

}  // namespace model
