-- 003 特性：规则配置增加隔离学生名单（JSON 数组，元素为学生 id）
ALTER TABLE seating_rule_configs ADD COLUMN isolated_ids TEXT NOT NULL DEFAULT '[]';
