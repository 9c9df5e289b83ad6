"""Prints the folder, relative to the prefix given, where this interpreter finds
packages installed under that prefix: Debian's dist-packages for /usr and
/usr/local, the user's site for ~/.local, else lib/pythonX.Y/site-packages."""
import os
import sys
import sysconfig

prefix = os.path.realpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
candidates = []
# Debian's own packages live under /usr in deb_system; its default scheme
# (posix_local) names /usr/local.
if prefix == os.path.realpath(sys.base_prefix) and "deb_system" in schemes:
    candidates.append("deb_system")
candidates += [sysconfig.get_default_scheme(), os.name + "_user"]
for scheme in candidates:
    path = os.path.realpath(sysconfig.get_path("platlib", scheme))
    if path.startswith(prefix + os.sep):
        break
else:
    path = sysconfig.get_path("platlib", os.name + "_prefix", vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(path, prefix))
