-- 迁移 v1：初始 schema（对应 data-model.md）
-- 所有表含审计字段：created_by / created_at / updated_by / updated_at（UTC ISO8601）

CREATE TABLE IF NOT EXISTS classes (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  name          TEXT NOT NULL,
  row_count     INTEGER NOT NULL CHECK (row_count BETWEEN 1 AND 15),
  col_count     INTEGER NOT NULL CHECK (col_count BETWEEN 1 AND 15),
  layout_mode   TEXT NOT NULL DEFAULT 'grid' CHECK (layout_mode IN ('grid', 'group')),
  podium_side   TEXT NOT NULL DEFAULT 'top' CHECK (podium_side IN ('top', 'bottom', 'left', 'right')),
  created_by    TEXT NOT NULL DEFAULT 'local',
  created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_by    TEXT NOT NULL DEFAULT 'local',
  updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE IF NOT EXISTS students (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  class_id      INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  student_no    TEXT NOT NULL,
  name          TEXT NOT NULL,
  gender        TEXT NOT NULL CHECK (gender IN ('male', 'female')),
  height_cm     INTEGER NULL,
  score         REAL NULL,
  focus_front   INTEGER NOT NULL DEFAULT 0,
  note          TEXT,
  created_by    TEXT NOT NULL DEFAULT 'local',
  created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_by    TEXT NOT NULL DEFAULT 'local',
  updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  UNIQUE (class_id, student_no)
);

CREATE TABLE IF NOT EXISTS exclusions (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  class_id      INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  student_a_id  INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  student_b_id  INTEGER NOT NULL REFERENCES students(id) ON DELETE CASCADE,
  created_by    TEXT NOT NULL DEFAULT 'local',
  created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_by    TEXT NOT NULL DEFAULT 'local',
  updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  CHECK (student_a_id <> student_b_id),
  UNIQUE (class_id, student_a_id, student_b_id)
);

CREATE TABLE IF NOT EXISTS seating_records (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  class_id        INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  name            TEXT NOT NULL,
  rules_snapshot  TEXT NOT NULL,
  seats           TEXT NOT NULL,
  created_by      TEXT NOT NULL DEFAULT 'local',
  created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_by      TEXT NOT NULL DEFAULT 'local',
  updated_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE IF NOT EXISTS seating_rule_configs (
  id                  INTEGER PRIMARY KEY AUTOINCREMENT,
  class_id            INTEGER NOT NULL UNIQUE REFERENCES classes(id) ON DELETE CASCADE,
  sort_rule           TEXT NOT NULL DEFAULT 'height_asc',
  focus_front_enabled INTEGER NOT NULL DEFAULT 1,
  gender_alternate    INTEGER NOT NULL DEFAULT 1,
  created_by          TEXT NOT NULL DEFAULT 'local',
  created_at          TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_by          TEXT NOT NULL DEFAULT 'local',
  updated_at          TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX IF NOT EXISTS idx_students_class ON students(class_id);
CREATE INDEX IF NOT EXISTS idx_exclusions_class ON exclusions(class_id);
CREATE INDEX IF NOT EXISTS idx_seating_records_class ON seating_records(class_id, created_at DESC);
