/*
 * Builds a small About dialog: two fixed lines of text above a single OK button, whose accepted
 * signal closes the dialog through accept.
 */
#include "AboutBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace nox
{

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName("AboutBox");
    setWindowTitle("About");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Corvane NOX\nImaging spectrometer operator program", this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace nox
