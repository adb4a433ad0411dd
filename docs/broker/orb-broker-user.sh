#!/usr/bin/env bash
# Makes a broker user for an ORB site (docs/broker/orb-site.conf) and prints what goes into the
# user's settings file:
#   orb-broker-user.sh station NAME [--prefix orb] [--host broker.example.lan] [--dir /etc/mosquitto/orb]
#     a user named NAME that may write only <prefix>/NAME/# (and its Home Assistant discovery
#     topics); prints the [Publish] lines for the station's BaseSetpoint.ini
#   orb-broker-user.sh office [USER] [--prefix orb] [--host ...] [--dir ...]
#     a user (default "office") that may only read <prefix>/#; prints the [Broker] lines for Site.ini
# The password is made here and written to NAME-mqtt-password.txt (mode 600) in the current
# folder (--out DIR: in DIR): copy it beside the settings file as mqtt-password.txt. An existing
# user gets a new password; its access lines are not written twice. Tell the broker afterwards
# (it re-reads both files on SIGHUP): sudo systemctl reload mosquitto (or kill -HUP its process).
set -euo pipefail

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

[ $# -ge 1 ] || usage
kind=$1
shift
name=""
prefix=orb
host=broker.example.lan
dir=/etc/mosquitto/orb
out=.
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) prefix=${2:?}; shift 2 ;;
    --host) host=${2:?}; shift 2 ;;
    --dir) dir=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) [ -z "$name" ] || usage; name=$1; shift ;;
  esac
done
case $kind in
  station) [ -n "$name" ] || usage ;;
  office) name=${name:-office} ;;
  *) usage ;;
esac

# A name that is a topic level and a line of the access list. The station checks the rest of its
# rules (Unicode, length) itself and refuses to publish under a name it cannot use.
if [[ -z "$name" || "$name" == *[/+#:]* || "$name" == \$* || "$name" == *[[:cntrl:]]* ||
      "$name" == " "* || "$name" == *" " ]]; then
  echo "orb-broker-user: \"$name\" cannot be a station or user name (/, +, #, :, a leading \$, control characters or a blank at either end)" >&2
  exit 1
fi
if [[ "$prefix" == *[+#]* || "$prefix" == \$* || -z "$prefix" ]]; then
  echo "orb-broker-user: \"$prefix\" cannot be a topic prefix" >&2
  exit 1
fi

passwd_tool=$(command -v mosquitto_passwd || true)
[ -n "$passwd_tool" ] || { echo "orb-broker-user: mosquitto_passwd not found (apt-get install mosquitto)" >&2; exit 1; }

install -d -m 0750 "$dir"
passwd_file=$dir/passwd
acl_file=$dir/acl
[ -e "$acl_file" ] || { : >"$acl_file"; chmod 0640 "$acl_file"; }

password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=\n')
if [ -e "$passwd_file" ]; then
  "$passwd_tool" -b "$passwd_file" "$name" "$password"
else
  "$passwd_tool" -c -b "$passwd_file" "$name" "$password"
  chmod 0640 "$passwd_file"
fi
# The broker's own account must read both files.
if getent group mosquitto >/dev/null 2>&1; then chgrp mosquitto "$passwd_file" "$acl_file" "$dir" 2>/dev/null || true; fi

if ! grep -qxF "user $name" "$acl_file"; then
  {
    printf '\nuser %s\n' "$name"
    if [ "$kind" = station ]; then
      printf 'topic write %s/%s/#\n' "$prefix" "$name"
      # Discovery=1 publishes the station's entities for Home Assistant under its own name too.
      printf 'topic write homeassistant/sensor/%s_%s/#\n' "$prefix" "$name"
    else
      printf 'topic read %s/#\n' "$prefix"
    fi
  } >>"$acl_file"
fi

secret=$out/$name-mqtt-password.txt
( umask 077; printf '%s\n' "$password" >"$secret" )

if [ "$kind" = station ]; then
  cat <<EOT
# BaseSetpoint.ini of station "$name" (copy $secret beside it as mqtt-password.txt, chmod 600):
[Publish]
Host=$host
User=$name
PasswordFile=mqtt-password.txt
Station=$name
Prefix=$prefix
EOT
else
  cat <<EOT
# Site.ini of the office (copy $secret beside it as mqtt-password.txt, chmod 600):
[Broker]
Host=$host
User=$name
PasswordFile=mqtt-password.txt
Prefix=$prefix
EOT
fi
