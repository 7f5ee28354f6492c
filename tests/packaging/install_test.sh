#!/usr/bin/env bash
# The package installed the way a user installs it: `apt install ./velko-voting_….deb` in a clean
# Debian 12 root made for the run (mmdebstrap's minbase, the same set of packages as
# debootstrap's, from this machine's own Debian sources), which pulls its dependencies and the
# recommended packages. A user of that root starts it from its desktop entry under Xvfb, with no
# network: its window appears with the identifier as its class, its title and its icon, and its
# web process in the sandbox. `apt purge` then leaves no file behind.
# Needs root (mmdebstrap, namespaces, chroot); otherwise the test is skipped (status 77).
# Usage: install_test.sh <package.deb> <identifier> <icon_dump>
if [ "$(id -u)" -ne 0 ] || ! command -v mmdebstrap >/dev/null || ! command -v unshare >/dev/null; then
  echo "SKIP: needs root, mmdebstrap and unshare"
  exit 77
fi
source "$(dirname "$0")/../e2e/lib.sh"
package=$1 id=$2 icon_dump=$3
root="$e2e_tmp/root"
user=voter
started=$(date +%s)
step() { echo "[$(($(date +%s) - started)) s] $*"; }

# The Debian sources this machine installs from, in Debian's default places.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/debian.sources; do
  [ -s "$file" ] && grep -qv '^\s*\(#\|$\)' "$file" && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || fail "no Debian sources in /etc/apt"

step "making a clean bookworm root"
mmdebstrap --variant=minbase --quiet bookworm "$root" "${sources[@]}" >"$e2e_tmp/mmdebstrap.log" 2>&1 ||
  fail "mmdebstrap: $(tail -n 20 "$e2e_tmp/mmdebstrap.log")"

# Runs a command in the root as its administrator, with the kernel's file systems mounted in a
# mount namespace of its own, so nothing stays mounted afterwards.
as_admin() {
  unshare --mount --fork -- bash -c '
    root=$1; shift
    mount --make-rprivate /
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount -t sysfs sysfs "$root/sys"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
  ' as_admin "$root" "$@"
}

# Every path of the root outside the user's home, temporary files, logs and the package
# manager's own books and caches.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./home -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) \
    -prune -o -print | sort)
}

as_admin useradd --create-home --shell /bin/bash "$user"
cp "$package" "$root/home/$user/"
deb=$(basename "$package")
snapshot >"$e2e_tmp/before-install"

step "apt install ./$deb"
as_admin bash -c "cd /home/$user && apt-get update -qq && apt install -y -q ./$deb" >"$e2e_tmp/apt-install.log" 2>&1 ||
  fail "apt install: $(tail -n 30 "$e2e_tmp/apt-install.log")"
as_admin dpkg-query -W -f='${Status}\n' velko-voting | grep -qx "install ok installed" || fail "not installed"
pulled=$(grep -c '^Setting up' "$e2e_tmp/apt-install.log" || true)
step "installed with $pulled packages"
for program in bwrap spd-say xdg-open; do
  as_admin sh -c "command -v $program" >/dev/null || fail "$program was not installed with the package"
done
as_admin dpkg-query -L velko-voting | sort >"$e2e_tmp/package-files"
snapshot >"$e2e_tmp/installed"

desktop="$root/usr/share/applications/$id.desktop"
[ -f "$desktop" ] || fail "no desktop entry $desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 24 32 48 64 128 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "icon $icon not in the theme at $size px"
done

# The user starts it as a menu would, in namespaces of its own: no network (the panel's host is
# out of reach, so the window shows an error page), and the root as the namespace's own root,
# as on a real machine, so that the web process sandbox can make its namespaces.
step "starting it from its desktop entry"
start_display
uid=$(as_admin id -u "$user")
start_app shell unshare --mount --net --fork -- bash -c '
  root=$1 display_socket=$2 uid=$3 user=$4 exec_line=$5
  set -e
  mount --make-rprivate /
  ip link set lo up
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t sysfs sysfs "$root/sys"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir -p "$root/tmp/.X11-unix" "$root/run/user/$uid"
  chown "$uid:$uid" "$root/run/user/$uid" && chmod 700 "$root/run/user/$uid"
  mount --bind "$(dirname "$display_socket")" "$root/tmp/.X11-unix"
  cd "$root"
  pivot_root . mnt
  exec chroot . /bin/sh -c "umount -l /mnt && exec setpriv --reuid $user --regid $user --init-groups \
    env -i HOME=/home/$user USER=$user LOGNAME=$user PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    DISPLAY=$DISPLAY XDG_RUNTIME_DIR=/run/user/$uid /bin/sh -c \"exec $exec_line\""
' start "$root" "/tmp/.X11-unix/X${DISPLAY#:}" "$uid" "$user" "$exec_line"

# The program is the namespace process's child once the chain of execs ends.
shell_pid=
for _ in $(seq 200); do
  child=$(pgrep -P "$app_pid" | head -n 1 || true)
  [ -n "$child" ] && [ "$(ps -o comm= -p "$child")" = velko-voting ] && { shell_pid=$child; break; }
  kill -0 "$app_pid" 2>/dev/null || fail "ended before starting: $(cat "$e2e_tmp/shell.log")"
  sleep 0.1
done
[ -n "$shell_pid" ] || fail "velko-voting did not start: $(cat "$e2e_tmp/shell.log")"
check_eq "$(stat -c %u /proc/"$shell_pid")" "$uid" "user the program runs as"
w=$(wait_window "$shell_pid")
class=$(xprop -id "$w" WM_CLASS | sed 's/^[^=]*= //')
[[ $class == "\"$id\", "* ]] || fail "WM_CLASS $class does not name $id"
title=$(xprop -id "$w" -f _NET_WM_NAME 8x _NET_WM_NAME | sed 's/^[^=]*= //')
check_eq "$title" "0xd8, 0xb1, 0xd8, 0xa3, 0xdb, 0x8c, 0xe2, 0x80, 0x8c, 0xda, 0xaf, 0xdb, 0x8c, 0xd8, 0xb1, 0xdb, 0x8c" "title bytes"
window_icon=$(xprop -id "$w" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= //')
[ "$window_icon" = "$("$icon_dump")" ] || fail "_NET_WM_ICON is not the application icon"
for _ in $(seq 100); do pgrep -P "$shell_pid" -x bwrap >/dev/null && break; sleep 0.1; done
pgrep -P "$shell_pid" -x bwrap >/dev/null || fail "the web process does not run in the sandbox"
for dir in ".local/share/$id" ".cache/$id"; do
  [ -d "$root/home/$user/$dir" ] || fail "no webview folder ~/$dir for the user"
done
sleep 1
[ -n "${OUT_DIR:-}" ] && screenshot "$OUT_DIR/package-installed-window.png"
wmctrl -i -c "$w"
wait_exit "$app_pid" 30
check_eq "$exit_status" 0 "exit status after closing the window"
step "window shown and closed"

as_admin apt-get purge -y -q velko-voting >"$e2e_tmp/apt-purge.log" 2>&1 || fail "apt purge: $(tail -n 20 "$e2e_tmp/apt-purge.log")"
step "purged"
if as_admin dpkg-query -W -f='${Status}\n' velko-voting 2>/dev/null | grep -q "install ok"; then fail "still installed"; fi
if ls "$root/var/lib/dpkg/info/" | grep -q '^velko-voting[.:]'; then
  fail "dpkg keeps files of the package: $(ls "$root/var/lib/dpkg/info/" | grep '^velko-voting')"
fi
snapshot >"$e2e_tmp/purged"
left=$(comm -13 "$e2e_tmp/installed" "$e2e_tmp/purged")
[ -z "$left" ] || fail "new files after running and removing it: $left"
gone=$(comm -23 "$e2e_tmp/installed" "$e2e_tmp/purged" | sed 's/^\.//')
outside=$(comm -23 <(echo "$gone" | sort) "$e2e_tmp/package-files")
[ -z "$outside" ] || fail "removing it took files that were not its own: $outside"
still=$(while read -r path; do if [ -f "$root$path" ] || [ -L "$root$path" ]; then echo "$path"; fi; done <"$e2e_tmp/package-files")
[ -z "$still" ] || fail "files of the package left behind: $still"
step "no file left behind"
echo "package install test passed"
