# Shared by scripts/demo, scripts/screenshot and bench/killtest/kill-export.sh: writes a profile
# into a new settings file with the sqlite3 tool, through the schema the README documents.
# Source it; do not run it.

# write_profile DATABASE NAME STORE_NAME OUTPUT_FOLDER ATT_KB FOLDER:KIND...
# The profile NAME with the store and each FOLDER:KIND of it checked, the period filter off,
# attachments of up to ATT_KB Kb, the export file OUTPUT_FOLDER/NAME.twf; NAME is also the last
# profile. The folded names are lower case, as the program folds these ASCII names.
write_profile() {
    local database="$1" name="$2" store_name="$3" output="$4" att_kb="$5"
    shift 5
    local section="Profile_$name"
    sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
    row() {
        echo "INSERT INTO settings (section, section_folded, key, key_folded, value)" \
             "VALUES ($(sql_text "$1"), lower($(sql_text "$1")), $(sql_text "$2"), lower($(sql_text "$2")), $(sql_text "$3"));"
    }
    {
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
        row Profiles "$name" ""
        row "$section" CheckDate 0
        row "$section" Att 1
        row "$section" AttSize "$att_kb"
        row "$section" SyncPath "$output"
        row "$section" OutputName "$name"
        row "$section" "\\$store_name" True
        row "$section" "\\${store_name}_ITEMTYPE" TODAY
        local folder
        for folder in "$@"; do
            row "$section" "\\$store_name\\${folder%%:*}" True
            row "$section" "\\$store_name\\${folder%%:*}_ITEMTYPE" "${folder##*:}"
        done
        row Settings LastProfile "$name"
    } | sqlite3 "$database"
}

# write_demo_profile STORE OUTPUT_FOLDER DATABASE
# The profile "Demo": every folder of the sample store, attachments of up to 50 Kb.
write_demo_profile() {
    local store="$1" output="$2" database="$3"
    write_profile "$database" Demo "$(head -n 1 "$store/displayname")" "$output" 50 \
        Calendar:APPOINTMENT Contacts:CONTACT "Harbour List:MAIL" Inbox:MAIL Journal:JOURNAL Notes:NOTE \
        "Sent Items:MAIL" Tasks:TASK
}
