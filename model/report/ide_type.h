// Check reports and model exceptions: the error-information tree that every check of the model
// fills, the exception that parsers and checkers of model text raise, and the form that every
// check function follows.
// Model layer (unit IDE_type). Owns the report nodes; knows nothing of windows.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/qxbmisc.h"

namespace model {

// ---- Check reports ------------------------------------------------------------------------------
//
// A report is a list of top-level nodes: the elements that failed. A node's message stands on the
// node itself (a fault that ended the check) or on its leaf children (faults of parts); a node
// with an empty message only groups the nodes below it. A node owns its children; freeing a node
// frees its subtree. A node is never in two lists.
class TErrorInfo {
 public:
  TErrorInfo(core::TObjId objId, std::string msg) : ObjId(objId), Msg(std::move(msg)) {}
  TErrorInfo(const TErrorInfo&) = delete;
  TErrorInfo& operator=(const TErrorInfo&) = delete;

  // A new node appended to Children; the answer is that node (owned by this one).
  TErrorInfo* AddChild(core::TObjId objId, std::string msg);

  core::TObjId ObjId;                                 // the model element the node is about
  std::string Msg;                                    // the message; empty for a grouping node
  std::vector<std::unique_ptr<TErrorInfo>> Children;  // the nodes below, in the order added
};

// A report: the list a check appends its node to.
using TErrorList = std::vector<std::unique_ptr<TErrorInfo>>;

// How the errors window shows a node: the element's display text, then "  -- " and the message
// when there is one.
std::string ErrorLine(std::string_view elementText, const TErrorInfo& node);

// ---- Model exceptions ---------------------------------------------------------------------------
//
// Every exception of the model layer derives from TideException, whose message is the finished
// text to show; one handler for TideException catches every model text error. Declarations and
// function headers raise TideException itself.
class TideException : public std::runtime_error {
 public:
  explicit TideException(const std::string& msg) : std::runtime_error(msg) {}
  ~TideException() override;
};

class TAlgException : public TideException {  // statements
 public:
  using TideException::TideException;
  ~TAlgException() override;
};

class TEqException : public TideException {  // equations
 public:
  using TideException::TideException;
  ~TEqException() override;
};

class TideDevInstExc : public TideException {  // device instances
 public:
  using TideException::TideException;
  ~TideDevInstExc() override;
};

class TideLinkExc : public TideException {  // links
 public:
  using TideException::TideException;
  ~TideLinkExc() override;
};

// ---- The check-function form --------------------------------------------------------------------
//
// Check(Errors): Boolean. True: no fault, Errors unchanged. False: exactly one node about the
// element was appended to Errors, holding the faults. A check never raises.
//
// RunCheck implements that form for the element `objId`: `body(node)` tests the parts, adding a
// child to `node` per faulty part (or running a part's own check with node.Children as its
// report) and answering false when any part failed. An exception ends the testing: the node's
// message becomes the exception's own text for a TideException, and for any other exception
// `generalText` when given, else the exception's text. The node is appended when the check
// failed and freed otherwise.
template <class Body>
bool RunCheck(core::TObjId objId, TErrorList& errors, Body&& body,
              std::string_view generalText = {}) noexcept {
  auto node = std::make_unique<TErrorInfo>(objId, std::string());
  bool result = true;
  try {
    result = body(*node);
  } catch (const TideException& e) {
    result = false;
    node->Msg = e.what();
  } catch (const std::exception& e) {
    result = false;
    node->Msg = generalText.empty() ? std::string(e.what()) : std::string(generalText);
  } catch (...) {
    result = false;
    node->Msg = generalText.empty() ? std::string("Unknown error") : std::string(generalText);
  }
  if (!result) {
    try {
      errors.push_back(std::move(node));
    } catch (...) {
      // Out of memory: the report loses this node; the check still answers false.
    }
  }
  return result;
}

}  // namespace model
