#pragma once
// Every question the program puts to the operator goes through here, so tests can answer.

#include <QString>

#include <optional>

class QWidget;

namespace nox
{

/// What the save dialog shows: the filter in "caption|pattern" form, the initial name and
/// the extension added to a name without one.
struct SaveDialogRequest {
    QString Filter;
    QString FileName;
    QString DefaultExt;
};

class Prompter
{
public:
    virtual ~Prompter() = default;
    /// A plain message box with an OK button; returns once it is answered.
    virtual void Message(QWidget *parent, const QString &text) = 0;
    /// The save dialog: the chosen path, or nothing when the operator cancels.
    virtual std::optional<QString> SaveFileName(QWidget *parent,
                                                const SaveDialogRequest &request) = 0;
};

/// The operator's own boxes and dialogs.
class WidgetPrompter : public Prompter
{
public:
    void Message(QWidget *parent, const QString &text) override;
    std::optional<QString> SaveFileName(QWidget *parent, const SaveDialogRequest &request) override;
};

} // namespace nox
