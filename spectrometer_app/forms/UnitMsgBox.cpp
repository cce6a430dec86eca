/*
 * Builds a fixed-size dialog of ten stacked labels and one OK button renamed "Close". Accepting
 * ends the dialog with result 1, and every show centres the box on its owner's top-level window.
 */
#include "UnitMsgBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nox
{

TFrmMsgBox::TFrmMsgBox(QWidget *owner) : QDialog(owner)
{
    setObjectName("FrmMsgBox");
    setWindowTitle("Message Box");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < LineCount; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QString("RzLabel%1").arg(i + 1));
        label->setMinimumWidth(260);
        layout->addWidget(label);
        // Labels are stored in order, so Line(i) returns the label named RzLabel(i+1).
        lines_[static_cast<std::size_t>(i)] = label;
    }
    RzDialogButtons1 = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    RzDialogButtons1->setObjectName("RzDialogButtons1");
    RzDialogButtons1->button(QDialogButtonBox::Ok)->setText("Close");
    RzDialogButtons1->setCenterButtons(true);
    connect(RzDialogButtons1, &QDialogButtonBox::accepted, this,
            &TFrmMsgBox::RzDialogButtons1ClickOk);
    layout->addWidget(RzDialogButtons1);
    // With SetFixedSize the dialog's size follows the labels' text, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFrmMsgBox::RzDialogButtons1ClickOk()
{
    done(1);
}

void TFrmMsgBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the box on the owner's top-level window, not on the owner widget itself.
    if (parentWidget() != nullptr)
        move(parentWidget()->window()->geometry().center() - rect().center());
}

} // namespace nox
