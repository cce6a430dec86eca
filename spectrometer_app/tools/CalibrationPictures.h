#pragma once
// Pictures of the two calibration windows, each after a run on the simulated spectrometer.

#include <QString>

/// Runs the exposure-time correction and the absolute irradiance calibration on slice 1 and
/// saves etc-calibration.png and absolute-irradiance.png in `folder`; false when a picture
/// could not be saved.
bool saveCalibrationPictures(const QString &folder);
