#pragma once
// Pieces the calibration windows share.

#include "ToolHost.h"

#include <QString>

#include <cstdint>
#include <vector>

class QCPGraph;
class QBoxLayout;
class QComboBox;
class QGroupBox;
class QWidget;

namespace nox
{

/// The "Spectrometer" row with its ComboBoxSpectrometer (item "Nil"), added to `column`.
QComboBox *AddSliceChooser(QWidget *panel, QBoxLayout &column);
/// "Nil", selected, then "Spectrometer_" k for k = 1..count.
void ShowSliceList(QComboBox &box, int32_t count);
/// The series shows exactly `points`.
void SetSeriesPoints(QCPGraph &graph, const std::vector<TChartPoint> &points);
/// A group box with its component name; `name` may be null.
QGroupBox *NewGroupBox(QWidget *parent, const char *name, const QString &caption);

} // namespace nox
