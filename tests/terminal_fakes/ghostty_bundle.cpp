/*
 * Produces the text of a fake Ghostty bundle and puts it on disk. The two builders only return
 * strings and touch no files, so a test can alter the text before handing it to the writer, and
 * decides itself where each piece goes.
 */
#include "tests/terminal_fakes/ghostty_bundle.hpp"

#include <fstream>

namespace tarnwick::testing {

std::string native_scripting_definition() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE dictionary SYSTEM "file://localhost/System/Library/DTDs/sdef.dtd">
<dictionary title="Ghostty Terminology">
  <suite name="Ghostty Suite" code="Ghst">
    <class name="terminal" code="Gtrm" plural="terminals">
      <property name="id" code="ID  " type="text" access="r"/>
      <property name="name" code="pnam" type="text" access="r"/>
      <property name="working directory" code="Gwdr" type="text" access="r"/>
      <property name="tty" code="Gtty" type="text" access="r"/>
      <property name="process id" code="Gpid" type="integer" access="r"/>
    </class>
    <command name="input text" code="GhstInTx">
      <direct-parameter type="text"/>
      <parameter name="to" code="GItT" type="terminal"/>
    </command>
    <command name="send key" code="GhstSKey">
      <direct-parameter type="text"/>
      <parameter name="to" code="GKeT" type="terminal"/>
    </command>
    <command name="focus" code="GhstFcus">
      <direct-parameter type="specifier"/>
    </command>
  </suite>
</dictionary>
)";
}

// The values are joined in as they are, without XML escaping, so they must not contain characters
// such as & or <.
std::string info_plist(std::string_view version, std::string_view build,
                       std::string_view definition) {
  std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.mitchellh.ghostty</string>
  <key>CFBundleShortVersionString</key><string>)" +
                      std::string(version) + R"(</string>
  <key>CFBundleVersion</key><string>)" +
                      std::string(build) + "</string>\n";
  // Given "Ghostty.sdef" the key names that file; given an empty text the dictionary closes right
  // after the build number.
  if (!definition.empty()) {
    plist +=
        "  <key>OSAScriptingDefinition</key><string>" + std::string(definition) + "</string>\n";
  }
  return plist + "</dict>\n</plist>\n";
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The explicit length matters because a string_view need not end in a null byte. Truncating
  // means a shorter text leaves no tail of a longer one, and the stream closes before the function
  // returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarnwick::testing
