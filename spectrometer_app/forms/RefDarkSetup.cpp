/*
 * Builds the reference and dark setup dialog in code: a reference group and a dark group, each
 * with save buttons, a load button and a start-up check box, then OK and Cancel at the bottom. The
 * two load buttons hand the device of the moment to LoadSliceSpectra with the locale's decimal
 * separator. The constructor registers the dialog in FormRefDarkSetup and the destructor takes it
 * out again.
 */
#include "RefDarkSetup.h"

#include "RefDarkFile.h"

#include <cvplatform/Locale.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace nox
{

TFormRefDarkSetup *FormRefDarkSetup = nullptr;

namespace
{

// The group must already have a layout, which addGroup gives each group it creates.
QCheckBox *addCheckBox(QWidget *group, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, group);
    box->setObjectName(name);
    group->layout()->addWidget(box);
    return box;
}

QPushButton *addButton(QWidget *group, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, group);
    button->setObjectName(name);
    group->layout()->addWidget(button);
    return button;
}

QGroupBox *addGroup(QWidget *form, const char *name, const QString &caption)
{
    auto *group = new QGroupBox(caption, form);
    group->setObjectName(name);
    // The layout is parented to the group and so installed on it, which the add helpers rely on
    // through group->layout().
    new QVBoxLayout(group);
    form->layout()->addWidget(group);
    return group;
}

} // namespace

// CameraRef binds to the caller's pointer itself, not to its device: a load acts on whatever that
// pointer holds at the time, so the pointer must outlive the form.
TFormRefDarkSetup::TFormRefDarkSetup(std::unique_ptr<TCamera> &camera, QWidget *parent)
    : QDialog(parent), CameraRef(camera)
{
    setObjectName("FormRefDarkSetup");
    setWindowTitle("Reference, Dark Setup");
    new QVBoxLayout(this);

    auto *ref = addGroup(this, "GroupBoxRef", "Reference Spectrum Setup");
    addButton(ref, "BitBtnSaveSpectrumToRefArray", "Save Current Spectrum into Reference Array")
        ->setVisible(false);
    addButton(ref, "BitBtnSaveRefArrayToFile", "Save Refrence Array to Text File")
        ->setEnabled(false);
    connect(addButton(ref, "BitBtnLoadRefFile", "Load Reference File"), &QPushButton::clicked, this,
            &TFormRefDarkSetup::BitBtnLoadRefFileClick);
    addCheckBox(ref, "CheckBoxLoadRef", "Load Reference File on Application Starts");

    auto *dark = addGroup(this, "GroupBoxDark", "Dark Spectrum Setup");
    addButton(dark, "BitBtnSaveSpectrumToDarkArray", "Save Current Spectrum into Dark Array")
        ->setVisible(false);
    addButton(dark, "BitBtnSaveDarkArrayToFile", "Save Dark Array into text File")
        ->setEnabled(false);
    connect(addButton(dark, "BitBtnLoadDarkFile", "Load Dark File"), &QPushButton::clicked, this,
            &TFormRefDarkSetup::BitBtnLoadDarkFileClick);
    addCheckBox(dark, "CheckBoxLoadDark", "Load Dark File on Application Starts");

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("BitBtnOK");
    auto *cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("BitBtnCancel");
    connect(cancel, &QPushButton::clicked, this, &TFormRefDarkSetup::BitBtnCancelClick);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The cast holds because the constructor installed a QVBoxLayout on the dialog above; OK and
    // Cancel sit to the right of a stretch.
    static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
    FormRefDarkSetup = this;
}

TFormRefDarkSetup::~TFormRefDarkSetup()
{
    // The global is cleared only while it still names this form, so another form registered since
    // is not lost.
    if (FormRefDarkSetup == this) FormRefDarkSetup = nullptr;
}

void TFormRefDarkSetup::BitBtnLoadRefFileClick()
{
    // With no device in the pointer, the load is skipped.
    if (CameraRef) LoadSliceSpectra(*CameraRef, RefDarkKind::Reference, cvp::decimalSeparator());
}

void TFormRefDarkSetup::BitBtnLoadDarkFileClick()
{
    if (CameraRef) LoadSliceSpectra(*CameraRef, RefDarkKind::Dark, cvp::decimalSeparator());
}

void TFormRefDarkSetup::BitBtnCancelClick()
{
    // Closing hides the dialog; it stays owned by its parent.
    close();
}

} // namespace nox
