/*
 * Builds the discipline-code editor: one grid over all seven columns, edited in its cells, with a
 * green note and four buttons in a row below it. The grid is the only editor, so the inherited
 * CommitEditors is enough. 保存 posts without checking for empty fields.
 */
#include "window/editors/FormXK_MAJORCODEEdit.h"

#include <QLabel>
#include <QPushButton>

#include "window/WindowLook.h"

namespace varnel {
namespace {

// The four buttons stand in one row at the right of the note.
int ButtonLeft(int index) {
  // The buttons are 78 pixels wide at a step of 84, leaving 6 pixels between them. Index 0 starts
  // at 343 and index 3 at 595, ending at 673 within the 679-pixel dialog.
  return 343 + index * 84;
}

}  // namespace

TFrmXK_MAJORCODEEdit::TFrmXK_MAJORCODEEdit()
    : TCodeTableEdit("学科代码维护窗口：", 679, 372, "XK_MAJORCODE",
                     {{"XK_GRPNO", "学科组", 53},
                      {"XK_CHDESCR", "学科名称", 199},
                      {"XK_MAJORCODE", "学科代码", 81},
                      {"XK_MAJORCODE1", "学科代码1", 75},
                      {"XK_MAJORCODE2", "学科代码2", 77},
                      {"XK_MAJORCODE3", "学科代码3", 72},
                      {"JZ_AWORDLIST", "奖种", 82}}) {
  RzDBGrid2 = new ui::RecordGrid(this);
  RzDBGrid2->setObjectName("RzDBGrid2");
  SetRecordGridLook(RzDBGrid2);
  RzDBGrid2->setGeometry(0, 0, 679, 331);
  RzDBGrid2->SetData(qrycode.get(), columns_);
  // In-cell editing and writing are turned on because this grid is the dialog's only way to type
  // values.
  RzDBGrid2->SetCellEditing(true);
  RzDBGrid2->SetReadOnly(false);

  RzLabel38 = new QLabel(QString::fromUtf8("注意：学科代码拆分成三部分，由学科代码1,\n"
                                           "      学科代码2,学科代码3组成。没有的填写\"00\""),
                         this);
  RzLabel38->setObjectName("RzLabel38");
  RzLabel38->setFont(WindowFont(QStringLiteral("宋体"), 13));
  SetWidgetColor(RzLabel38, QPalette::WindowText, QColor(0, 138, 0));
  RzLabel38->setGeometry(8, 334, 320, 36);

  RzBitBtn1 = Button(this, "RzBitBtn1", "增加", QStyle::SP_FileDialogNewFolder,
                     {ButtonLeft(0), 337, 78, 30}, [this] { RzBitBtn1Click(); });
  RzBitBtn2 = Button(this, "RzBitBtn2", "删除", QStyle::SP_TrashIcon, {ButtonLeft(1), 337, 78, 30},
                     [this] { RzBitBtn2Click(); });
  RzBitBtn3 = Button(this, "RzBitBtn3", "保存", QStyle::SP_DialogSaveButton,
                     {ButtonLeft(2), 337, 78, 30}, [this] { RzBitBtn3Click(); });
  RzBitBtn4 = Button(this, "RzBitBtn4", "退出", QStyle::SP_DialogCloseButton,
                     {ButtonLeft(3), 337, 78, 30}, [this] { RzBitBtn4Click(); });
}

void TFrmXK_MAJORCODEEdit::RzBitBtn1Click() {
  AppendRow();
  // Typing goes straight into the new row's first cell.
  RzDBGrid2->setFocus();
  // A negative current row means there is no current record, as after a refused append; the grid
  // then keeps focus without a cell.
  if (const int row = RzDBGrid2->Model()->CurrentRow(); row >= 0)
    RzDBGrid2->setCurrentIndex(RzDBGrid2->Model()->index(row, 0));
}

void TFrmXK_MAJORCODEEdit::RzBitBtn2Click() {
  DeleteRow();
}

void TFrmXK_MAJORCODEEdit::RzBitBtn3Click() {
  PostAndClose();
}

void TFrmXK_MAJORCODEEdit::RzBitBtn4Click() {
  // reject leaves Changed false.
  reject();
}

}  // namespace varnel
