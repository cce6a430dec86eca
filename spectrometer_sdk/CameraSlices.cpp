/*
 * Reads and writes one device's slice layout in its calibration XML file and owns the slices built
 * from it. The constructor derives the folder and file paths once from the device's folder name.
 * When the device gives no name, every path stays empty, so loading fails, folder creation answers
 * false and the REF/DRK checks do nothing. LoadCameraProperty fills the slots that Slice looks up,
 * and SetCameraSlicNum empties them again. Each save opens the file afresh and hands the changed
 * element to Save.
 */
#include "CameraSlices.h"

#include "CalibXml.h"
#include "dataoperator.h"

#include <filesystem>

namespace cvvelda
{

namespace
{

constexpr const char *CalibrationFileName = "CalibrationPara.xml";

bool isSliceNumber(int32_t n)
{
    // Slice numbers are 1-based: slice n lives in Slices[n - 1].
    return n >= 1 && n <= MaxSliceCount;
}

// Gives the child `name` of `parent` the text; a missing child is inserted as the
// `position`-th child element, where the declarations expect it. Answers that child.
xmlNode *setOrInsert(xmlNode *parent, const char *name, size_t position, int32_t value)
{
    const std::string text = xml::FormatInteger(value);
    if (xmlNode *child = xml::FindChild(parent, name)) {
        xml::SetText(child, text);
        return child;
    }
    return xml::InsertChild(parent, position, name, text);
}

using HeaderWriter = bool (*)(const std::vector<std::string> &, const std::string &,
                              std::string_view);

// A reference or dark file with an empty root, when the device has a folder and no such file.
void createSpectrumFile(const std::string &deviceDir, const std::string &rootName,
                        const char *fileName, HeaderWriter writeHeader)
{
    const std::string path = deviceDir + fileName;
    // Returning on an empty folder also keeps the bare file name from being written relative to
    // the working directory.
    if (deviceDir.empty() || xml::FileExists(path)) return;
    writeHeader(xml::NewDocumentLines(rootName, std::nullopt), path, rootName);
}

} // namespace

TCameraSlices::TCameraSlices(const TDevice &device, const std::string &AppParaDir, int32_t ccdWidth,
                             char decimalSeparator)
    : FCCDWidth(ccdWidth), FDecimalSeparator(decimalSeparator)
{
    // Without a name the three path strings stay empty, and every later call tests that.
    if (const std::optional<std::string> name = device.FolderName()) {
        FRootName = *name;
        FDeviceDir = AppParaDir + FRootName + "/";
        FFileName = FDeviceDir + CalibrationFileName;
    }
}

bool TCameraSlices::MakeDeviceDir() const
{
    if (FDeviceDir.empty()) return false;
    std::error_code error;
    // The error is ignored and existence is checked instead, so a folder that already existed also
    // counts as success.
    std::filesystem::create_directory(FDeviceDir, error);
    return std::filesystem::is_directory(FDeviceDir, error);
}

void TCameraSlices::FreeSlices()
{
    for (auto &slice : Slices) slice.reset();
}

int32_t TCameraSlices::LoadCameraProperty()
{
    // Count and slots are cleared first, so no return leaves slices from an earlier load.
    FSliceNum = 0;
    FreeSlices();
    if (FFileName.empty()) return -1;
    if (!xml::FileExists(FFileName)) {
        // A missing file is written fresh but still reported as -1; the next load reads that file.
        WriteXMLFileHeader(xml::NewDocumentLines(FRootName, 0), FFileName, FRootName);
        return -1;
    }
    const int32_t built = BuildSlices();
    if (built < 0) {
        // BuildSlices may have set the count and built earlier slices before failing, so both are
        // undone.
        FSliceNum = 0;
        FreeSlices();
        return -1;
    }
    if (built == 0) return 0;
    int32_t result = 1;
    for (const auto &slice : Slices) {
        // Each pass overwrites the result, so only the highest-numbered slice's load result is
        // returned.
        if (slice) result = slice->LoadSpectrometerProperty();
    }
    return result;
}

// Slices 1, 2, ... up to the count, until one is missing: how many were built, or -1.
int32_t TCameraSlices::BuildSlices()
{
    const xml::Document doc = xml::ParseFile(FFileName, xml::ParseMode::Validating);
    if (!doc) return -1;
    const xmlNode *root = xml::Root(doc.get());
    if (const xmlNode *sliceNum = xml::FindChild(root, "SLICENUM")) {
        const std::optional<int32_t> count = xml::ReadInteger(sliceNum);
        // A SLICENUM that is not an integer fails the load. A count outside 1..MaxSliceCount, e.g.
        // 0, is ignored: the count stays 0 and no slice is built.
        if (!count) return -1;
        if (isSliceNumber(*count)) FSliceNum = *count;
    }
    int32_t built = 0;
    for (int32_t k = 1; k <= FSliceNum; ++k) {
        const xmlNode *element = xml::FindSlice(root, k);
        // A gap stops building: with count 3 and only slices 1 and 3 in the file, 1 is returned
        // and the count stays 3.
        if (element == nullptr) break;
        const std::optional<int32_t> startRow =
            xml::ReadInteger(xml::FindChild(element, "STARTROW"));
        const std::optional<int32_t> rowHeight =
            xml::ReadInteger(xml::FindChild(element, "ROWHEIGHT"));
        // One slice without readable STARTROW and ROWHEIGHT fails the whole file.
        if (!startRow || !rowHeight) return -1;
        auto slice = std::make_unique<TCCDSlice>(tSLICERect{*startRow, 0, *rowHeight, FCCDWidth}, k,
                                                 FDecimalSeparator);
        slice->SetCalibFileName(FFileName);
        slice->SetMaxPixelNum(FCCDWidth);
        Slices[k - 1] = std::move(slice);
        ++built;
    }
    return built;
}

void TCameraSlices::CheckCameraRefFile()
{
    createSpectrumFile(FDeviceDir, FRootName, "REF.xml", &WriteRefXMLFileHeader);
}

void TCameraSlices::CheckCameraDrkFile()
{
    createSpectrumFile(FDeviceDir, FRootName, "DRK.xml", &WriteDrkXMLFileHeader);
}

int32_t TCameraSlices::SaveCameraSlicNum()
{
    const auto file = xml::EditableFile::Open(FFileName, xml::ParseMode::Validating);
    if (!file) return -1;
    // A missing SLICENUM goes in as the root's first child.
    return file->Save(setOrInsert(file->Root(), "SLICENUM", 0, FSliceNum)) ? 1 : -1;
}

int32_t TCameraSlices::SaveCameraSlice(int32_t sliceIndex)
{
    // Only a built slice can be saved, so after SetCameraSlicNum a slice's rect must be set before
    // it is saved.
    if (!IsSliceValid(sliceIndex)) return -1;
    const auto file = xml::EditableFile::Open(FFileName, xml::ParseMode::Validating);
    if (!file) return -1;
    xmlNode *root = file->Root();
    xmlNode *element = xml::FindSlice(root, sliceIndex);
    if (element == nullptr) element = xml::AppendSlice(root, sliceIndex);
    const tSLICERect rect = Slices[sliceIndex - 1]->GetSliceRect();
    // STARTROW is placed first and ROWHEIGHT second when either is missing.
    setOrInsert(element, "STARTROW", 0, rect.StartRowNum);
    setOrInsert(element, "ROWHEIGHT", 1, rect.RowNum);
    return file->Save(element) ? 1 : -1;
}

int32_t TCameraSlices::SetCameraSlicNum(int32_t SliceNum)
{
    if (!isSliceNumber(SliceNum)) return -1;
    FSliceNum = SliceNum;
    // Every slice is freed, even when the count is unchanged, so each slice's rect must be set
    // again.
    FreeSlices();
    return 1;
}

int32_t TCameraSlices::SetCameraSliceRect(int32_t sliceIndex, const tSLICERect &rect)
{
    // A band a slice refuses moves none and makes none: a slice made with it would take no
    // frame ever after, whatever band it got later.
    if (!isSliceNumber(sliceIndex) || !TCCDSlice::IsValidRect(rect)) return -1;
    std::unique_ptr<TCCDSlice> &slice = Slices[sliceIndex - 1];
    // An existing slice is only moved and keeps its loaded calibration.
    if (slice) return slice->SetSliceRect(rect);
    // Like the slices read from the file: the device's files and the CCD width.
    slice = std::make_unique<TCCDSlice>(rect, sliceIndex, FDecimalSeparator);
    slice->SetCalibFileName(FFileName);
    slice->SetMaxPixelNum(FCCDWidth);
    return 1;
}

bool TCameraSlices::IsSliceValid(int32_t SliceID) const
{
    return isSliceNumber(SliceID) && Slices[SliceID - 1] != nullptr;
}

TCCDSlice *TCameraSlices::Slice(int32_t SliceID) const
{
    return IsSliceValid(SliceID) ? Slices[SliceID - 1].get() : nullptr;
}

} // namespace cvvelda
