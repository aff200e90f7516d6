#!/bin/sh
# editor.bat FILE [LINE]
#
# The editor VELDIS runs on W / f·8 with a copy of the message (FILE only; the
# copy is deleted when this script returns) and on E / f·7 with the log itself
# and the line of the message's header line. This one opens $EDITOR (vi when
# unset) at that line. Make it executable and put it in a directory on your
# PATH.
#
# The files are Shift_JIS: let the editor read and write them as such (in vim,
# for instance, put cp932 into 'fileencodings'), or saving the log may change
# its encoding.
if [ $# -lt 1 ]; then
  echo "usage: editor.bat FILE [LINE]" >&2
  exit 2
fi
file=$1
# A name that begins with '-' or '+' must not be read as an option.
case $file in
  -* | +*) file=./$file ;;
esac
case ${2-} in
  '' | *[!0-9]*) exec ${EDITOR:-vi} "$file" ;;
  *) exec ${EDITOR:-vi} "+$2" "$file" ;;
esac
