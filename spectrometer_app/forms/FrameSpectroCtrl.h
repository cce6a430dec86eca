#pragma once
// The spectrometer page of the main window: adds a spectrum display form, shows the data
// source manager, and shows or hides each display form through its check-list item.

#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace nox
{

class TSpectroCtrlFrame : public QWidget
{
    Q_OBJECT
public:
    explicit TSpectroCtrlFrame(QWidget *parent = nullptr);
    ~TSpectroCtrlFrame() override;

    void BtnAddSpectroFrmClick();
    void RzButton1Click();
    /// Item `index` changed to `checked`: shows or hides the form it names.
    void CheckGroupSpectroFrmChange(int index, bool checked);

    /// The manager rebuilds the list; rebuilding shows or hides nothing.
    void ClearFormItems();
    void AddFormItem(int32_t form, bool checked);

    QPushButton *BtnAddSpectroFrm = nullptr;
    QPushButton *RzButton1 = nullptr;
    QListWidget *CheckGroupSpectroFrm = nullptr;

private:
    void itemChanged(QListWidgetItem *item);

    bool rebuilding_ = false;
};

} // namespace nox
