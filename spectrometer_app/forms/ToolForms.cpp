/*
 * Small widget helpers that the calibration windows share: the spectrometer chooser row, refilling
 * it for a slice count, loading chart points into a graph and making a named group box.
 */
#include "ToolForms.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace nox
{

QComboBox *AddSliceChooser(QWidget *panel, QBoxLayout &column)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel("Spectrometer", panel));
    auto *box = new QComboBox(panel);
    box->setObjectName("ComboBoxSpectrometer");
    box->addItem("Nil");
    row->addWidget(box, 1);
    column.addLayout(row);
    return box;
}

void ShowSliceList(QComboBox &box, int32_t count)
{
    box.clear();
    box.addItem("Nil");
    // Whatever was chosen before, "Nil" at index 0 is selected again; a count of 0 or less leaves
    // "Nil" alone.
    box.setCurrentIndex(0);
    for (int32_t k = 1; k <= count; ++k) box.addItem("Spectrometer_" + QString::number(k));
}

void SetSeriesPoints(QCPGraph &graph, const std::vector<TChartPoint> &points)
{
    QVector<double> x, y;
    for (const TChartPoint &p : points) {
        x << p.X;
        y << p.Y;
    }
    // The true flag tells QCustomPlot the keys are already sorted, so `points` must come in
    // ascending X.
    graph.setData(x, y, true);
}

QGroupBox *NewGroupBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QGroupBox(caption, parent);
    if (name != nullptr) box->setObjectName(name);
    return box;
}

} // namespace nox
