#!/usr/bin/env python3
"""Writes the installer description (WiX source for wixl) of one Windows
package from its staged folder, the folder the zip is made of. The
installation folder takes the zip's layout (the agent finds its page at
../share from its own folder):

  bin/, README.txt                  programs and DLLs       (feature Programs)
  bin/kestrom-agent.exe, share/     the agent, as a service (feature Agent)
  include/, lib/, examples/         headers, import libraries, the example
                                                            (feature Development)

quillon.exe gets a Start-menu shortcut. The agent's component, its service
and its feature are written only when bin/kestrom-agent.exe is staged.

Usage: msi-wxs.py --stage DIR --target win32|win64 --version X.Y.Z -o FILE.wxs
"""
import argparse
import re
import sys
import uuid
from pathlib import Path
from xml.sax.saxutils import escape, quoteattr

PRODUCT = "Fingerprint Card Check"
MANUFACTURER = "Fingerprint Card Check"
SETTINGS_KEY = r"Software\Fingerprint Card Check"
# One upgrade code per target, never to change: Windows Installer finds the
# installed older version of a package through it.
UPGRADE_CODES = {
    "win32": "D4A2879C-C054-4CFB-81DB-FFF2346DB77F",
    "win64": "956AD248-B3DD-4B35-B347-C4566C1EF822",
}
AGENT = "kestrom-agent.exe"
SERVICE_NAME = "kestrom-agent"
STATION = "quillon.exe"
DEVELOPMENT_FOLDERS = ("include", "lib", "examples")


class Writer:
    def __init__(self):
        self.lines = []
        self.depth = 0

    def open(self, element, **attributes):
        self.lines.append("  " * self.depth + "<" + element + render(attributes) + ">")
        self.depth += 1

    def text(self, element, content, **attributes):
        self.lines.append("  " * self.depth + "<" + element + render(attributes) + ">" + escape(content)
                          + "</" + element + ">")

    def close(self, element):
        self.depth -= 1
        self.lines.append("  " * self.depth + "</" + element + ">")

    def empty(self, element, **attributes):
        self.lines.append("  " * self.depth + "<" + element + render(attributes) + "/>")


def render(attributes):
    return "".join(f" {name}={quoteattr(str(value))}" for name, value in attributes.items() if value is not None)


def identifier(prefix, relative):
    """A stable table key for a staged file: the prefix and its path."""
    key = prefix + "_" + re.sub(r"[^A-Za-z0-9_.]", "_", relative)
    if len(key) > 72:
        sys.exit(f"msi-wxs: the name {relative} is too long for a table key")
    return key


def version_of(text):
    parts = text.split(".")
    if not 1 <= len(parts) <= 4 or not all(p.isdigit() for p in parts):
        sys.exit(f"msi-wxs: '{text}' is not a version (up to four dot-separated numbers)")
    limits = (255, 255, 65535, 65535)
    if any(int(p) > limit for p, limit in zip(parts, limits)):
        sys.exit(f"msi-wxs: '{text}' is out of Windows Installer's range (255.255.65535)")
    return text


def feature_of(relative):
    """The feature a staged file belongs to, by its place in the package."""
    top = relative.split("/", 1)[0]
    if relative == "bin/" + AGENT or top == "share":
        return "Agent"
    if top in DEVELOPMENT_FOLDERS:
        return "Development"
    return "Programs"


def main():
    parser = argparse.ArgumentParser(description="Writes the WiX source of a Windows package.")
    parser.add_argument("--stage", required=True, type=Path, help="the staged package folder")
    parser.add_argument("--target", required=True, choices=sorted(UPGRADE_CODES))
    parser.add_argument("--version", required=True, type=version_of)
    parser.add_argument("-o", "--output", required=True, type=Path)
    args = parser.parse_args()

    stage = args.stage.resolve()
    if not (stage / "bin" / STATION).is_file():
        sys.exit(f"msi-wxs: {stage / 'bin' / STATION} is missing: is {stage} a staged package?")
    has_agent = (stage / "bin" / AGENT).is_file()
    if (stage / "share").exists() and not has_agent:
        sys.exit(f"msi-wxs: {stage / 'share'} is staged without {AGENT}")
    win64 = args.target == "win64"
    component_flags = {"Win64": "yes"} if win64 else {}

    w = Writer()
    w.lines.append('<?xml version="1.0" encoding="utf-8"?>')
    w.open("Wix", xmlns="http://schemas.microsoft.com/wix/2006/wi")
    # One product code per target and version: a rebuild of the same version
    # is the same product, not a second one beside it; a new version is a new
    # product that replaces the older one.
    product_code = str(uuid.uuid5(uuid.UUID(UPGRADE_CODES[args.target]), args.version)).upper()
    other = "win64" if args.target == "win32" else "win32"
    w.open("Product", Id=product_code, Name=f"{PRODUCT} ({args.target})", Language="1033", Version=args.version,
           Manufacturer=MANUFACTURER, UpgradeCode=UPGRADE_CODES[args.target])
    w.empty("Package", InstallerVersion="500", Compressed="yes", InstallScope="perMachine",
            Manufacturer=MANUFACTURER,
            Description=f"{PRODUCT} {args.version} for Windows ({args.target})",
            Comments="Fingerprint identity-card check: engine, scanner bridge, tools and scan station")
    w.empty("MajorUpgrade", DowngradeErrorMessage=f"A newer version of {PRODUCT} is already installed.")
    # win32 and win64 are separate products with one service name and port:
    # only one of them may be installed.
    w.open("Upgrade", Id=UPGRADE_CODES[other])
    w.empty("UpgradeVersion", OnlyDetect="yes", Minimum="0.0.0", IncludeMinimum="yes", Property="OTHER_TARGET_FOUND")
    w.close("Upgrade")
    w.text("Condition", "NOT OTHER_TARGET_FOUND OR Installed",
           Message=f"{PRODUCT} ({other}) is installed: remove it before installing the {args.target} package.")
    w.empty("Media", Id="1", Cabinet="files.cab", EmbedCab="yes")
    # The folder chosen at the first installation (INSTALLFOLDER=...) is kept
    # in the registry, so that an upgrade installs into it again.
    w.open("Property", Id="INSTALLFOLDER")
    w.empty("RegistrySearch", Id="InstallFolderSearch", Root="HKLM", Key=SETTINGS_KEY, Name="InstallFolder",
            Type="raw", **component_flags)
    w.close("Property")

    def source(path):
        return path.relative_to(stage).as_posix()

    def component(prefix, path, relative, inner=None):
        cid = identifier(prefix, relative)
        w.open("Component", Id=cid, Guid="*", **component_flags)
        if inner is None:
            w.empty("File", Id=identifier("file", relative), Name=path.name, Source=source(path), KeyPath="yes")
        else:
            inner(path, relative)
        w.close("Component")
        return cid

    def station(path, relative):
        file_id = identifier("file", relative)
        w.empty("File", Id=file_id, Name=path.name, Source=source(path), KeyPath="yes")
        # A plain shortcut to the file (an advertised one would start a
        # repair check first).
        w.empty("Shortcut", Id="StationShortcut", Directory="ProgramMenuFolder", Name="Quillon scan station",
                Description="Scan a fingerprint with the scanner", Target=f"[#{file_id}]")

    def service(path, relative):
        w.empty("File", Id=identifier("file", relative), Name=path.name, Source=source(path), KeyPath="yes")
        w.empty("ServiceInstall", Id="AgentServiceInstall", Name=SERVICE_NAME, DisplayName="Kestrom agent",
                Description="Fingerprint card check for browser pages on this computer (127.0.0.1:8731)",
                Type="ownProcess", Start="auto", ErrorControl="normal", Arguments="--service")
        w.empty("ServiceControl", Id="AgentServiceControl", Name=SERVICE_NAME, Start="install", Stop="both",
                Remove="uninstall", Wait="yes")

    features = {"Programs": [], "Agent": [], "Development": []}
    w.open("Directory", Id="TARGETDIR", Name="SourceDir")
    w.open("Directory", Id="ProgramFiles64Folder" if win64 else "ProgramFilesFolder")
    w.open("Directory", Id="INSTALLFOLDER", Name=PRODUCT)
    w.open("Component", Id="main_InstallFolder", Guid="*", **component_flags)
    w.empty("RegistryValue", Root="HKLM", Key=SETTINGS_KEY, Name="InstallFolder", Type="string",
            Value="[INSTALLFOLDER]", KeyPath="yes")
    w.close("Component")
    features["Programs"].append("main_InstallFolder")

    def folder(path):
        """The files of a staged folder, then its subfolders, each a Directory."""
        entries = sorted(path.iterdir(), key=lambda entry: (entry.is_dir(), entry.name))
        for entry in entries:
            relative = entry.relative_to(stage).as_posix()
            if entry.is_dir():
                w.open("Directory", Id=identifier("dir", relative), Name=entry.name)
                folder(entry)
                w.close("Directory")
            elif entry.is_file():
                name = feature_of(relative)
                inner = station if relative == "bin/" + STATION else service if relative == "bin/" + AGENT else None
                features[name].append(component({"Programs": "main", "Agent": "agent", "Development": "dev"}[name],
                                                entry, relative, inner))
            else:
                sys.exit(f"msi-wxs: {entry}: neither a file nor a folder")

    folder(stage)
    w.close("Directory")
    w.close("Directory")
    w.empty("Directory", Id="ProgramMenuFolder")
    w.close("Directory")

    titles = {
        "Programs": ("Programs and libraries", "The DLLs, brellin.exe, kestrom.exe and the scan station quillon.exe"),
        "Agent": ("Agent for browser pages", f"kestrom-agent.exe as the Windows service {SERVICE_NAME}"),
        "Development": ("Development files", "Headers, import libraries and the C example"),
    }
    components = [cid for ids in features.values() for cid in ids]
    if len(set(components)) != len(components):
        sys.exit("msi-wxs: two staged files have the same table key (names differing only in - and _?)")

    def feature(name, children=()):
        title, description = titles[name]
        w.open("Feature", Id=name, Title=title, Description=description, Level="1")
        for cid in features[name]:
            w.empty("ComponentRef", Id=cid)
        for child in children:
            if features[child]:
                feature(child)
        w.close("Feature")

    # The agent needs the DLLs: its feature is a child of Programs, which
    # Windows Installer then installs with it.
    feature("Programs", children=("Agent",))
    feature("Development")
    w.close("Product")
    w.close("Wix")
    args.output.write_text("\n".join(w.lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
