#pragma once
// Named sets of reference wavelengths in WavelengthSets.ini: set k is section
// "Calibration Setting_" + k, its name, its count and its wavelengths w1..wn. Every change is
// saved at once, as the system saves every file (cvp::writeFileAtomically).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cvplatform/IniFile.h>

#include <span>

namespace nox
{

inline constexpr const char *WavelengthSetsFileName = "WavelengthSets.ini";
inline constexpr const char *SettingCountSection = "SettingCount";
/// Sets 1..3 come with the installed file; the editor neither edits nor deletes them (a set
/// saved under one of their names still overwrites it).
inline constexpr int32_t ProtectedSetCount = 3;
/// Counts read from the file are held to these, so a damaged file cannot make the program
/// build millions of rows.
inline constexpr int32_t MaxReferenceSets = 1000;
inline constexpr int32_t MaxSetWavelengths = 2448;

/// Lamp lines in nm.
inline constexpr std::array<double, 12> MercuryLines{253.652, 296.728, 302.15,  313.155,
                                                     334.148, 365.015, 404.656, 407.783,
                                                     435.833, 546.074, 576.96,  579.066};
inline constexpr std::array<double, 17> ArgonLines{
    696.543, 706.722, 710.748, 727.294, 738.393, 750.387, 763.511, 772.376, 794.818,
    800.616, 811.531, 826.452, 842.465, 852.144, 866.794, 912.297, 922.45};

/// Wavelengths as reals, or the message that refuses one of the texts.
struct RealsOrMessage {
    std::vector<double> Values;
    std::string Message; // empty when every text was read
};

/// "Calibration Setting_" + k.
std::string CalibSetSection(int32_t k);

class WavelengthSetFile
{
public:
    /// Reads the file when it exists; reals are read and written with `separator`.
    WavelengthSetFile(std::string path, char separator);

    const std::string &Path() const { return ini_.path(); }
    /// Reads the file again.
    void Reload() { ini_.reload(); }
    /// The number of sets, 0..MaxReferenceSets (0 when missing or unreadable).
    int32_t TotalCount() const;
    /// The name of a section's set, when the key is there.
    std::optional<std::string> Name(const std::string &section) const;
    /// The number of wavelengths of a section, 0..MaxSetWavelengths.
    int32_t Count(const std::string &section) const;
    /// w1..wn of a section; 0 for a key that is missing or does not read as a real.
    std::vector<double> Wavelengths(const std::string &section) const;

    /// Adds set TotalCount() + 1. False, and the file as it was, when it cannot be written.
    bool AppendSet(const std::string &name, const std::vector<double> &wavelengths);
    /// Writes set k anew.
    bool OverwriteSet(int32_t k, const std::string &name, const std::vector<double> &wavelengths);
    /// Removes set `row` (section `section`); the sets after it move up by one.
    bool DeleteSet(const std::string &section, int32_t row);

private:
    void writeSet(const std::string &section, const std::optional<std::string> &name,
                  const std::vector<double> &wavelengths);
    bool save();

    cvp::IniFile ini_;
    char separator_;
};

/// One row of the editor's grids: the label ("w" + i) and the wavelength as text.
struct LabelledValue {
    std::string Label;
    std::string Value;
    bool operator==(const LabelledValue &) const = default;
};

/// Rows prefix + i and each value in the shortest general form.
std::vector<LabelledValue> LabelledValues(std::span<const double> values, const std::string &prefix,
                                          char separator);

/// The set being built on the editor's edit page. It always holds at least one row; a set
/// without wavelengths is a single empty row.
class WavelengthSetDraft
{
public:
    WavelengthSetDraft() { Reset(); }

    const std::vector<LabelledValue> &Rows() const { return rows_; }
    /// Back to one empty row.
    void Reset();
    /// Takes the rows of a set shown elsewhere; an empty list is one empty row.
    void Assign(std::vector<LabelledValue> rows);
    /// Adds `value` as the next wavelength unless the set holds that text already.
    void Add(const std::string &value);
    /// Removes the wavelength of row r; the labels stay w1, w2, ... in order.
    void Remove(int32_t r);
    /// The number of wavelengths: the row count when the first row has a label, else 0.
    int32_t ValueCount() const;
    /// The wavelengths as reals in ascending order; the conversion message of the first text
    /// that is not a number.
    RealsOrMessage SortedValues(char separator) const;

private:
    std::vector<LabelledValue> rows_;
};

/// The set number (1-based) of the last name in `names` that equals `name` regardless of
/// letter case; 0 when none does.
int32_t FindSetByName(const std::vector<std::string> &names, const std::string &name);

} // namespace nox
