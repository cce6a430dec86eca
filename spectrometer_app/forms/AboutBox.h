#pragma once
// The about box.

#include <QDialog>

namespace nox
{

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
};

} // namespace nox
