// Test support for the chart window: its notes (the footnotes of nodes and transitions) by their
// owners, and the check that no two of them overlap.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <iterator>
#include <map>
#include <string>

#include "editors/core/bchart_elems.h"
#include "editors/ui/bchart_win_ui.h"

namespace qxtest {

// The notes of `chart` as shown: "node <name>" and "transition <name>" (an unnamed transition as
// "transition <from> -> <to>") to the note's rectangle.
inline std::map<std::string, QRect> ChartNotes(editors::TwBChart& chart) {
  std::map<std::string, QRect> notes;
  const auto rect = [](const editors::TideFootnote& f) {
    return QRect(f.Left, f.Top, f.Width, f.Height);
  };
  for (editors::TideGElement* e : chart.Controller()->Elements()) {
    if (auto* n = dynamic_cast<editors::TideBChartNode*>(e); n && n->Footnote)
      notes["node " + n->Parts().Name] = rect(*n->Footnote);
    if (auto* t = dynamic_cast<editors::TideTransition*>(e); t && t->Footnote) {
      std::string name = t->Parts().Name;
      if (name.empty() && t->StartNode() && t->EndNode())
        name = t->StartNode()->Parts().Name + " -> " + t->EndNode()->Parts().Name;
      notes["transition " + name] = rect(*t->Footnote);
    }
  }
  return notes;
}

// No note lies over another.
inline void ExpectNotesApart(const std::map<std::string, QRect>& notes) {
  for (auto a = notes.begin(); a != notes.end(); ++a)
    for (auto b = std::next(a); b != notes.end(); ++b)
      EXPECT_FALSE(a->second.intersects(b->second)) << a->first << " over " << b->first;
}

}  // namespace qxtest
