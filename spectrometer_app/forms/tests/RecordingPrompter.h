#pragma once
// A prompter for tests: keeps every message, question and save request, answers questions
// from a queue (No when it is empty) and cancels every save dialog.

#include "Prompter.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace nox::test
{

struct RecordingPrompter : Prompter {
    void Message(QWidget *, const QString &text) override { messages << text; }
    std::optional<QString> SaveFileName(QWidget *, const SaveDialogRequest &request) override
    {
        saveRequests.push_back(request);
        return std::nullopt;
    }
    bool Question(QWidget *, const QString &text, QuestionKind kind) override
    {
        questions << text;
        kinds.push_back(kind);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList messages;
    std::vector<SaveDialogRequest> saveRequests;
    QStringList questions;
    std::vector<QuestionKind> kinds;
    std::deque<bool> answers;
};

} // namespace nox::test
