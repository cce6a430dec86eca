/*
 * Reads and writes the named wavelength sets of an ini file and keeps the set being edited.
 * WavelengthSetFile changes its in-memory IniFile section by section through writeSet, then calls
 * save. When the write fails, save reloads the file so the copy matches the disk again. Counts
 * read from the file are clamped before any loop uses them. WavelengthSetDraft holds the editor's
 * rows, at least one, where a lone unlabelled row stands for an empty set; names are compared
 * without regard to letter case.
 */
#include "WavelengthSets.h"

#include "NumberText.h"
#include "dataoperator.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace nox
{

namespace
{

constexpr const char *TotalCountKey = "TotalCount";
constexpr const char *NameKey = "name";
constexpr const char *CountKey = "count";

std::string wavelengthKey(int32_t i)
{
    // Keys are 1-based: w1 holds the first wavelength.
    return "w" + std::to_string(i);
}

bool sameText(const std::string &a, const std::string &b)
{
    // Compares by Qt's case-insensitive rules, so "Mercury" and "MERCURY" match.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

std::string CalibSetSection(int32_t k)
{
    return "Calibration Setting_" + std::to_string(k);
}

WavelengthSetFile::WavelengthSetFile(std::string path, char separator)
    : ini_(std::move(path)), separator_(separator)
{
}

int32_t WavelengthSetFile::TotalCount() const
{
    // A missing key gives the default 0. A negative count becomes 0, and one above 1000 becomes
    // 1000.
    return std::clamp(ReadIniInteger(ini_, SettingCountSection, TotalCountKey, 0), 0,
                      MaxReferenceSets);
}

std::optional<std::string> WavelengthSetFile::Name(const std::string &section) const
{
    return ini_.value(section, NameKey);
}

int32_t WavelengthSetFile::Count(const std::string &section) const
{
    return std::clamp(ReadIniInteger(ini_, section, CountKey, 0), 0, MaxSetWavelengths);
}

std::vector<double> WavelengthSetFile::Wavelengths(const std::string &section) const
{
    std::vector<double> values;
    const int32_t n = Count(section);
    // Thanks to the clamp, a damaged count asks for at most 2448 keys; a missing wN reads as 0.0.
    for (int32_t i = 1; i <= n; ++i)
        values.push_back(ini_.readReal(section, wavelengthKey(i), 0.0, separator_));
    return values;
}

void WavelengthSetFile::writeSet(const std::string &section, const std::optional<std::string> &name,
                                 const std::vector<double> &wavelengths)
{
    // The section is erased first, so keys of a longer former set do not remain. w13 does not
    // survive a 12-wavelength rewrite.
    ini_.eraseSection(section);
    // No name key is written when none is given, as when DeleteSet moves up a set that had none.
    if (name) ini_.writeString(section, NameKey, *name);
    ini_.writeInteger(section, CountKey, static_cast<long long>(wavelengths.size()));
    for (std::size_t i = 0; i < wavelengths.size(); ++i)
        ini_.writeReal(section, wavelengthKey(static_cast<int32_t>(i + 1)), wavelengths[i],
                       separator_);
}

// A failed write leaves the file as it was, and this picture of it too.
bool WavelengthSetFile::save()
{
    // Writes only touch the in-memory copy, so reloading throws away the edits that could not be
    // saved.
    if (ini_.save()) return true;
    ini_.reload();
    return false;
}

bool WavelengthSetFile::AppendSet(const std::string &name, const std::vector<double> &wavelengths)
{
    // The new count and the new section are saved in one write: with 5 sets, set 6 is added and
    // TotalCount becomes 6.
    const int32_t k = TotalCount() + 1;
    ini_.writeInteger(SettingCountSection, TotalCountKey, k);
    writeSet(CalibSetSection(k), name, wavelengths);
    return save();
}

bool WavelengthSetFile::OverwriteSet(int32_t k, const std::string &name,
                                     const std::vector<double> &wavelengths)
{
    // TotalCount is left as it is.
    writeSet(CalibSetSection(k), name, wavelengths);
    return save();
}

bool WavelengthSetFile::DeleteSet(const std::string &section, int32_t row)
{
    const int32_t n = TotalCount();
    // With no sets there is nothing to remove, and the call reports success without writing.
    if (n <= 0) return true;
    if (row < 1) return false;
    // The last set is dropped by erasing the given section, and no other set moves.
    if (row >= n) {
        ini_.eraseSection(section);
    } else {
        // Sets move up in ascending order, so each is read before it is overwritten. With 5 sets
        // and row 2, set 3 goes to 2, 4 to 3, 5 to 4, then section 5 is erased and the count
        // becomes 4.
        for (int32_t k = row; k < n; ++k) {
            const std::string next = CalibSetSection(k + 1);
            writeSet(CalibSetSection(k), Name(next), Wavelengths(next));
        }
        ini_.eraseSection(CalibSetSection(n));
    }
    ini_.writeInteger(SettingCountSection, TotalCountKey, n - 1);
    return save();
}

std::vector<LabelledValue> LabelledValues(std::span<const double> values, const std::string &prefix,
                                          char separator)
{
    std::vector<LabelledValue> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.push_back({prefix + std::to_string(i + 1), cvp::formatGeneral(values[i], separator)});
    return rows;
}

void WavelengthSetDraft::Reset()
{
    // One row with an empty label and value is the empty-set form that ValueCount reads as 0.
    rows_.assign(1, LabelledValue{});
}

void WavelengthSetDraft::Assign(std::vector<LabelledValue> rows)
{
    rows_ = std::move(rows);
    if (rows_.empty()) Reset();
}

void WavelengthSetDraft::Add(const std::string &value)
{
    // Text is compared, not value, so "546.1" and "546.10" both go in.
    if (std::any_of(rows_.begin(), rows_.end(),
                    [&](const LabelledValue &row) { return sameText(row.Value, value); }))
        return;
    // An unlabelled last row is the empty-set placeholder and is filled in place instead of being
    // followed by a new row.
    if (!rows_.back().Label.empty()) rows_.emplace_back();
    // The label number is the row count after any append: the first value gets w1, the second w2.
    rows_.back() = {"w" + std::to_string(rows_.size()), value};
}

void WavelengthSetDraft::Remove(int32_t r)
{
    const auto c = static_cast<int32_t>(rows_.size());
    if (r < 0 || r >= c) return;
    if (c == 1) {
        Reset();
        return;
    }
    // Values move up one row and the last row is dropped, so the labels keep their order. Removing
    // w2 of w1..w4 leaves w1..w3, with the old w3 and w4 values in w2 and w3.
    for (int32_t k = r; k + 1 < c; ++k) rows_[k].Value = rows_[k + 1].Value;
    rows_.pop_back();
}

int32_t WavelengthSetDraft::ValueCount() const
{
    return rows_.front().Label.empty() ? 0 : static_cast<int32_t>(rows_.size());
}

RealsOrMessage WavelengthSetDraft::SortedValues(char separator) const
{
    RealsOrMessage result;
    for (int32_t i = 0; i < ValueCount(); ++i) {
        const RealOrMessage value = ReadRealText(rows_[i].Value, separator);
        if (!value.Value) return {{}, value.Message};
        result.Values.push_back(*value.Value);
    }
    // QuickSort takes inclusive bounds 0..n-1.
    QuickSort(result.Values, 0, static_cast<int32_t>(result.Values.size()) - 1);
    return result;
}

// Only the sets' own rows are searched: a set named like a column header is not row 0.
int32_t FindSetByName(const std::vector<std::string> &names, const std::string &name)
{
    // Walks from the end, so a repeated name yields its last set; k is 1-based against names[k-1].
    for (auto k = static_cast<int32_t>(names.size()); k >= 1; --k)
        if (sameText(names[k - 1], name)) return k;
    return 0;
}

} // namespace nox
