// INI files from outside. Whatever a file holds: a load and a save keep its bytes, what a
// load finds survives a save and a reload, and a value written through the interface reads
// back while everything else stays as it was.

#include "FuzzSupport.h"

#include <cvplatform/IniFile.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using cvfuzz::check;

std::string iniPath()
{
    static const cvfuzz::ScratchFolder folder("ini-fuzz");
    return folder.path() + "Para.Ini";
}

// What a load finds: every section with its keys and values, in order.
using Content =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Content contentOf(const cvp::IniFile &ini)
{
    Content content;
    for (const std::string &section : ini.sections()) {
        auto &entries = content.emplace_back(section, decltype(content)::value_type::second_type{});
        for (const std::string &key : ini.keys(section))
            entries.second.emplace_back(key, ini.value(section, key).value_or("<missing>"));
    }
    return content;
}

void run(const uint8_t *data, size_t size)
{
    const std::string path = iniPath();
    cvfuzz::writeAll(path, data, size);
    cvp::IniFile ini(path);
    const Content loaded = contentOf(ini);

    check(ini.save(), "a save succeeds");
    const std::string saved = cvfuzz::readAll(path);
    check(saved == std::string(reinterpret_cast<const char *>(data), size),
          "a load and a save keep the bytes as they were");
    cvp::IniFile again(path);
    check(contentOf(again) == loaded, "a save and reload keep what the load found");
    check(again.save() && cvfuzz::readAll(path) == saved, "a second save writes the same bytes");

    // A value of the input's first line, written under the first section (or a new one).
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string value = input.substr(0, std::min<size_t>(input.find('\n'), 40));
    const std::string section = loaded.empty() ? "Fuzz" : loaded.front().first;
    again.writeString(section, "FuzzKey", value);
    const std::string kept = again.value(section, "FuzzKey").value_or("<missing>");
    check(again.save(), "a save after a write succeeds");
    cvp::IniFile written(path);
    check(written.value(section, "FuzzKey").value_or("<missing>") == kept,
          "a written value reads back");
    Content expected = contentOf(again);
    check(contentOf(written) == expected, "a write changes nothing else");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run(data, size);
    return 0;
}
