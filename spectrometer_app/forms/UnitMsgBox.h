#pragma once
// The result box of the calibration tools: ten lines of text and a "Close" button.

#include <QDialog>

#include <array>

class QDialogButtonBox;
class QLabel;

namespace nox
{

class TFrmMsgBox : public QDialog
{
    Q_OBJECT
public:
    static constexpr int LineCount = 10;

    /// Captioned "Message Box" until the caller sets another; centred on `owner` when shown.
    explicit TFrmMsgBox(QWidget *owner);

    /// RzLabel1 .. RzLabel10.
    QLabel *Line(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    void RzDialogButtons1ClickOk();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::array<QLabel *, LineCount> lines_{};
    QDialogButtonBox *RzDialogButtons1;
};

} // namespace nox
