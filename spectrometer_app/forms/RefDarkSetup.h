#pragma once
// The reference and dark setup form: loads the reference or dark spectrum of every slice from
// the device's files and hands them to the slices. Created at start-up; no command shows it.

#include "ObjectCamera.h"

#include <QDialog>

#include <memory>

namespace nox
{

class TFormRefDarkSetup : public QDialog
{
    Q_OBJECT
public:
    /// Fills the slices of whatever device `camera` holds when a load runs.
    explicit TFormRefDarkSetup(std::unique_ptr<TCamera> &camera, QWidget *parent = nullptr);
    ~TFormRefDarkSetup() override;

    void BitBtnLoadRefFileClick();
    void BitBtnLoadDarkFileClick();
    void BitBtnCancelClick();

private:
    std::unique_ptr<TCamera> &CameraRef;
};

/// The form of the run, created at start-up.
extern TFormRefDarkSetup *FormRefDarkSetup;

} // namespace nox
