#pragma once
// Every question the program puts to the operator goes through here, so tests can answer.

#include <QString>

#include <optional>

class QWidget;

namespace nox
{

/// What the save dialog shows: the filter in "caption|pattern" form, the initial name (with a
/// folder, the dialog opens there) and the extension added to a name without one.
struct SaveDialogRequest {
    QString Filter;
    QString FileName;
    QString DefaultExt;
};

/// What an open dialog shows: the filter in "caption|pattern" form and the folder it opens in.
struct OpenDialogRequest {
    QString Filter;
    QString Directory;
};

/// The icon of a Yes/No question.
enum class QuestionKind { Confirmation, Warning };

class Prompter
{
public:
    virtual ~Prompter() = default;
    /// A plain message box with an OK button; returns once it is answered.
    virtual void Message(QWidget *parent, const QString &text) = 0;
    /// The save dialog: the chosen path, or nothing when the operator cancels.
    virtual std::optional<QString> SaveFileName(QWidget *parent,
                                                const SaveDialogRequest &request) = 0;
    /// A Yes/No question: true for Yes. One that cannot ask answers No.
    virtual bool Question(QWidget *parent, const QString &text, QuestionKind kind);
    /// The open dialog: the chosen path, or nothing when the operator cancels. One that cannot
    /// ask answers nothing.
    virtual std::optional<QString> OpenFileName(QWidget *parent, const OpenDialogRequest &request);
};

/// The operator's own boxes and dialogs.
class WidgetPrompter : public Prompter
{
public:
    void Message(QWidget *parent, const QString &text) override;
    std::optional<QString> SaveFileName(QWidget *parent, const SaveDialogRequest &request) override;
    bool Question(QWidget *parent, const QString &text, QuestionKind kind) override;
    std::optional<QString> OpenFileName(QWidget *parent, const OpenDialogRequest &request) override;
};

} // namespace nox
