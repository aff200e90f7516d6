#!/bin/sh
# viewer.bat FILE
#
# The viewer VELDIS runs on V / f·6: FILE holds the message in Shift_JIS with
# CR LF line ends (the author's name on the first line, then the text from the
# title line on). This one shows it converted to UTF-8 in $PAGER (less when
# unset). Make it executable and put it in a directory on your PATH; VELDIS
# deletes FILE as soon as this script returns.
if [ $# -lt 1 ]; then
  echo "usage: viewer.bat FILE" >&2
  exit 2
fi
# Input from a redirection, so a file name is never taken for an option.
iconv -c -f CP932 -t UTF-8 < "$1" | tr -d '\r' | ${PAGER:-less}
