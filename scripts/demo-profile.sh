# Shared by scripts/demo and scripts/screenshot: writes the profile "Demo" into a new settings file
# with the sqlite3 tool, through the schema the README documents. Source it; do not run it.

# write_demo_profile STORE OUTPUT_FOLDER DATABASE
# Every folder of the sample store checked, the period filter off, attachments of up to 50 Kb,
# the export file OUTPUT_FOLDER/Demo.twf; "Demo" is also the last profile.
write_demo_profile() {
    local store="$1" output="$2" database="$3"
    local store_name
    store_name="$(head -n 1 "$store/displayname")"
    sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
    row() {
        echo "INSERT INTO settings (section, section_folded, key, key_folded, value)" \
             "VALUES ($(sql_text "$1"), lower($(sql_text "$1")), $(sql_text "$2"), lower($(sql_text "$2")), $(sql_text "$3"));"
    }
    {
        # The folded names are lower case for these ASCII names.
        cat <<'SQL'
CREATE TABLE settings (
  seq            INTEGER PRIMARY KEY AUTOINCREMENT,
  section        TEXT NOT NULL,
  section_folded TEXT NOT NULL,
  key            TEXT NOT NULL,
  key_folded     TEXT NOT NULL,
  value          TEXT NOT NULL,
  UNIQUE (section_folded, key_folded));
PRAGMA user_version = 1;
SQL
        row Profiles Demo ""
        row Profile_Demo CheckDate 0
        row Profile_Demo Att 1
        row Profile_Demo AttSize 50
        row Profile_Demo SyncPath "$output"
        row Profile_Demo OutputName Demo
        row Profile_Demo "\\$store_name" True
        row Profile_Demo "\\${store_name}_ITEMTYPE" TODAY
        local folder
        for folder in Calendar:APPOINTMENT Contacts:CONTACT "Harbour List:MAIL" Inbox:MAIL Journal:JOURNAL Notes:NOTE "Sent Items:MAIL" Tasks:TASK; do
            row Profile_Demo "\\$store_name\\${folder%%:*}" True
            row Profile_Demo "\\$store_name\\${folder%%:*}_ITEMTYPE" "${folder##*:}"
        done
        row Settings LastProfile Demo
    } | sqlite3 "$database"
}
