#pragma once
// The message boxes and the file dialog of the factory control panel, behind one small
// interface so that tests can answer them.

#include <QString>
#include <optional>

class QWidget;

namespace camera
{

class PanelDialogs
{
public:
    virtual ~PanelDialogs() = default;
    /// An empty title is the plain message box.
    virtual void message(QWidget *parent, const QString &text, const QString &title) = 0;
    /// The firmware file chosen; none when the dialog was cancelled.
    virtual std::optional<QString> openFirmwareFile(QWidget *parent) = 0;
};

/// The real boxes and dialog.
class QtPanelDialogs final : public PanelDialogs
{
public:
    void message(QWidget *parent, const QString &text, const QString &title) override;
    std::optional<QString> openFirmwareFile(QWidget *parent) override;
};

} // namespace camera
