// Test support for the editors' dialogs: the names fixture's project, message boxes and input
// queries answered from a script (a box or query the script does not expect fails the test), the
// depth of temporary levels, and a byte image of the whole project to compare after a Cancel.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "editors/core/input_query.h"
#include "model/services/ide_services.h"
#include "tests/model/names_fixture.h"

namespace qxtest {

// Boxes answered in order: each expected box names its caption and the answer to give.
class TScriptedBoxes : public model::IMessageService {
 public:
  struct TBox {
    std::string text, caption;
  };
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons, platform::TMsgIcon) override {
    shown.push_back({text, caption});
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected box \"" << caption << "\": " << text;
      return platform::TMsgAnswer::Cancel;
    }
    const platform::TMsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<platform::TMsgAnswer> answers;
  std::vector<TBox> shown;
};

// Queries answered in order: a text presses OK with it, nullopt presses Cancel.
class TScriptedQuery : public editors::IInputQuery {
 public:
  bool Query(const std::string& caption, const std::string& prompt, std::string& text) override {
    asked.push_back(caption + " / " + prompt + " / " + text);
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected query \"" << caption << "\"";
      return false;
    }
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    if (!a) return false;
    text = *a;
    return true;
  }
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> asked;
};

template <class Base>
class DialogTestOf : public Base {
 protected:
  using Base::db_;
  using Base::dir_;
  void SetUp() override {
    Base::SetUp();
    services_.emplace(model::TShellServices{&boxes_, nullptr, nullptr, nullptr, nullptr});
    entryDepth_ = Depth();
  }
  void TearDown() override {
    EXPECT_TRUE(boxes_.answers.empty()) << "boxes expected but not shown";
    EXPECT_TRUE(query_.answers.empty()) << "queries expected but not asked";
    EXPECT_EQ(Depth(), entryDepth_) << "the level depth is not back at its entry value";
    services_.reset();
    Base::TearDown();
  }
  // The number of temporary levels open on the project.
  int Depth() {
    const int next = db_.NextTempLevel();
    db_.DelTempLevel();
    return next - 1;
  }
  // Every byte of the project as it stands, unsaved changes included.
  std::string Image() {
    const std::string copy = dir_.File("image.qxb");
    std::filesystem::remove(copy);
    EXPECT_TRUE(db_.KeepBase(copy));
    std::ifstream in(copy, std::ios::binary);
    std::string image(std::istreambuf_iterator<char>(in), {});
    // Every copy carries a salt of its own (bytes 3-10 of its first page): not the project's.
    if (image.size() >= 11) image.replace(3, 8, 8, '\0');
    return image;
  }

  TScriptedBoxes boxes_;
  TScriptedQuery query_;
  std::optional<model::TShellServicesScope> services_;
  int entryDepth_ = 0;
};

using DialogTest = DialogTestOf<NamesTest>;

}  // namespace qxtest
