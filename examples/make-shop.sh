#!/usr/bin/env bash
# Builds examples/shop.sqlite, a small shop of about 50,000 rows to convert: customers,
# products, orders and order lines (composite primary key), foreign keys, indexes, names with
# accents, other scripts and emoji, BLOB images, dates, decimals and NULLs.
# Usage: examples/make-shop.sh [OUTPUT]   (default examples/shop.sqlite, replaced when present)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/shop.sqlite}
command -v sqlite3 >/dev/null || { echo "make-shop.sh: the sqlite3 shell is needed (apt-get install sqlite3)" >&2; exit 1; }

rm -f "$out" "$out.tmp"
sqlite3 "$out.tmp" <<'SQL'
PRAGMA foreign_keys = ON;
BEGIN;
CREATE TABLE customers (
  id         INTEGER PRIMARY KEY,
  name       TEXT NOT NULL,
  email      VARCHAR(120) UNIQUE,
  city       TEXT,
  born       DATE,
  created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  credit     DECIMAL(10,2) DEFAULT 0,
  avatar     BLOB
);
CREATE INDEX customers_by_city ON customers(city);

CREATE TABLE products (
  sku        VARCHAR(20) PRIMARY KEY,
  title      TEXT NOT NULL,
  price      DECIMAL(8,2) NOT NULL,
  weight_kg  REAL,
  image      BLOB,
  in_stock   BOOLEAN NOT NULL DEFAULT 1
);

CREATE TABLE orders (
  id          INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  placed_at   DATETIME NOT NULL,
  shipped_on  DATE,
  note        TEXT
);
CREATE INDEX orders_by_customer ON orders(customer_id, placed_at);

CREATE TABLE order_lines (
  order_id   INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
  line_no    INTEGER NOT NULL,
  sku        VARCHAR(20) NOT NULL REFERENCES products(sku),
  quantity   INTEGER NOT NULL,
  unit_price DECIMAL(8,2) NOT NULL,
  discount   DECIMAL(4,3),
  PRIMARY KEY (order_id, line_no)
);
CREATE INDEX order_lines_by_sku ON order_lines(sku);

-- Names drawn from a few lists, so that accents, other scripts and emoji all occur.
CREATE TEMP TABLE first_names(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO first_names(v) VALUES ('Zoë'), ('José'), ('Björn'), ('Ærøskøbing'), ('Łukasz'), ('Мария'), ('美咲'),
  ('محمد'), ('Søren'), ('Chloé'), ('Ana 🌸'), ('Kai 🚀'), ('O''Brien'), ('Back\slash'), ('Amélie'), ('İlker');
CREATE TEMP TABLE last_names(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO last_names(v) VALUES ('Müller'), ('García'), ('Nguyễn'), ('Øster'), ('Dvořák'), ('Иванова'),
  ('山田'), ('Smith'), ('Fernández'), ('Kowalski'), ('Δημητρίου'), ('Jones 😀');
CREATE TEMP TABLE cities(i INTEGER PRIMARY KEY, v TEXT);
INSERT INTO cities(v) VALUES ('Zürich'), ('München'), ('São Paulo'), ('Kraków'), ('Москва'), ('東京'),
  ('Reykjavík'), ('Malmö'), ('Córdoba'), (NULL);

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
INSERT INTO customers(id, name, email, city, born, created_at, credit, avatar)
SELECT i,
       (SELECT v FROM first_names WHERE i = 1 + n.i % 16) || ' ' || (SELECT v FROM last_names WHERE i = 1 + n.i % 12),
       CASE WHEN i % 17 = 0 THEN NULL ELSE 'customer' || i || '@example.org' END,
       (SELECT v FROM cities WHERE i = 1 + n.i % 10),
       CASE WHEN i % 9 = 0 THEN NULL ELSE date('1950-01-01', '+' || ((i * 7) % 20000) || ' days') END,
       datetime('2020-01-01 08:00:00', '+' || (i * 3571) || ' seconds'),
       CASE WHEN i % 11 = 0 THEN NULL ELSE round((i * 37 % 100000) / 100.0 - 250, 2) END,
       CASE WHEN i % 3 = 0 THEN randomblob(64 + i % 200) ELSE NULL END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
INSERT INTO products(sku, title, price, weight_kg, image, in_stock)
SELECT printf('SKU-%05d', i),
       CASE i % 6 WHEN 0 THEN 'Café crème ☕ #' || i WHEN 1 THEN 'Größe XL T-shirt ' || i
                  WHEN 2 THEN '木製の箱 ' || i WHEN 3 THEN 'Çift kişilik çadır ' || i
                  WHEN 4 THEN 'Gift box 🎁 ' || i ELSE 'Plain item ' || i END,
       round(0.99 + (i * 131 % 50000) / 100.0, 2),
       CASE WHEN i % 8 = 0 THEN NULL ELSE (i % 97) / 10.0 + 0.125 END,
       randomblob(200 + i % 1500),
       i % 13 <> 0
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14000)
INSERT INTO orders(id, customer_id, placed_at, shipped_on, note)
SELECT i, 1 + (i * 7919) % 4000,
       datetime('2022-01-01 00:00:00', '+' || (i * 2203) || ' seconds'),
       CASE WHEN i % 10 = 0 THEN NULL ELSE date('2022-01-03', '+' || (i * 2203 / 86400) || ' days') END,
       CASE i % 5 WHEN 0 THEN 'Bitte klingeln 🔔' WHEN 1 THEN NULL WHEN 2 THEN 'Leave at the door, it''s fine'
                  WHEN 3 THEN '' ELSE 'Ring twice — “quotes” \ backslash' END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14000),
     l(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM l WHERE k < 4)
INSERT INTO order_lines(order_id, line_no, sku, quantity, unit_price, discount)
SELECT n.i, l.k, printf('SKU-%05d', 1 + (n.i * 31 + l.k * 17) % 600), 1 + (n.i + l.k) % 9,
       (SELECT price FROM products WHERE sku = printf('SKU-%05d', 1 + (n.i * 31 + l.k * 17) % 600)),
       CASE WHEN (n.i + l.k) % 6 = 0 THEN 0.125 ELSE NULL END
FROM n JOIN l ON l.k <= 1 + n.i % 4;
COMMIT;
PRAGMA foreign_key_check;
SQL
mv "$out.tmp" "$out"
sqlite3 "$out" "SELECT 'examples: ' || (SELECT count(*) FROM customers) || ' customers, ' ||
  (SELECT count(*) FROM products) || ' products, ' || (SELECT count(*) FROM orders) || ' orders, ' ||
  (SELECT count(*) FROM order_lines) || ' order lines in $(basename "$out")'" >&2
