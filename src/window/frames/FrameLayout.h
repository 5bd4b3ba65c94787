// The look the section frames share: the edit panel as a paper form. Captions and editors sit
// in the cells of one grid on the white panel, each cell framed by a thin blue rule; notes stand
// above the ruled cells; captions are blue and widened to one width per panel, editors are
// borderless in the form's body face.
//
// Invariants:
//  1. Every editor is a child of the panel named "DB" + its field, or its field alone when no
//     rule may bind it: the frame base binds it to its field and the column band to its rule
//     by that name.
//  2. The panel is at most its designed width and always high enough for all of its rows at
//     the width it has; the frame base centres it and scrolls it when the view is smaller.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/DataControls.h"

class QGridLayout;
class QLabel;

namespace varnel {

// The edit panels' widest: the widest record (three caption and editor pairs) at a readable
// size, and the width of the free-text memos. A narrower view narrows the editors.
inline constexpr int kPanelWidth = 740;

QColor CaptionColor();  // captions and the rules
QColor NoteColor();     // notes
QFont CaptionFont();    // 13-pixel sans-serif
QFont EditorFont();     // 16-pixel "宋体"

class FormSheet : public QObject {
 public:
  // Builds into `panel`, which owns the sheet. The frame base binds the editors to their
  // fields by their names.
  explicit FormSheet(QWidget* panel);

  // A green note across the panel, above the ruled cells.
  QLabel* Note(const QString& text);
  // Starts the next ruled row.
  void NextRow();
  // A caption and its editor in the current row; the editor spans `editorColumns` grid
  // columns (1, or 3 or 5 to run over the pairs to its right).
  void Pair(const QString& caption, QWidget* editor, int editorColumns = 1);
  // A caption on a ruled row of its own, above the editor of the next row.
  void Heading(const QString& caption);
  // An editor across the whole row.
  void Whole(QWidget* editor);
  // One row for each caption and field: a single-line editor beside its caption.
  void TextRows(const std::vector<std::pair<const char*, const char*>>& captionsAndFields);

  // Editors in the panel for `field`. An editor that takes no rule only shows its field. A memo
  // of height 0 takes the height the panel has left.
  ui::DBTextEdit* Text(const std::string& field, bool takesRule = true);
  ui::DBMemo* Memo(const std::string& field, int maxLength, int height);

  // Widens the captions to one width, bounds the panel (at most `width` wide, at least
  // `minHeight` high; extra height goes to the last row) and, when given, sets the editors'
  // tab order.
  void Finish(int width, int minHeight = 0, const std::vector<QWidget*>& tabOrder = {});

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* CaptionLabel(const QString& text);
  void Place(QWidget* widget, int columns, bool ruled);
  void PaintRules();

  QWidget* panel_;
  QGridLayout* grid_;
  int row_ = -1;
  int column_ = 0;
  int columns_ = 0;  // the widest row's grid columns
  std::vector<QLabel*> captions_;
  std::vector<int> captionColumns_;
  std::vector<QWidget*> ruled_;
};

// The page of a free-text section: its caption above one memo that fills the panel.
void BuildMemoPage(QWidget* panel, const QString& caption, const std::string& field, int maxLength);

}  // namespace varnel
