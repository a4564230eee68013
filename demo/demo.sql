-- The demo alias: a small shop with customers, products, orders and order lines.
-- Every value is derived from a row counter, so each build gives the same database.
PRAGMA foreign_keys = ON;
BEGIN;

CREATE TABLE categories (
  id          INTEGER PRIMARY KEY,
  name        TEXT NOT NULL UNIQUE
);

CREATE TABLE customers (
  id          INTEGER PRIMARY KEY,
  name        TEXT NOT NULL,
  city        TEXT NOT NULL,
  country     TEXT NOT NULL,
  email       TEXT,
  since       DATE NOT NULL,
  credit      REAL NOT NULL
);

CREATE TABLE products (
  id          INTEGER PRIMARY KEY,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  name        TEXT NOT NULL,
  price       REAL NOT NULL,
  stock       INTEGER NOT NULL
);

CREATE TABLE orders (
  id          INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  order_date  DATE NOT NULL,
  order_time  TIME NOT NULL,
  shipped_at  DATETIME,
  status      TEXT NOT NULL,
  note        TEXT
);

CREATE TABLE order_lines (
  order_id    INTEGER NOT NULL REFERENCES orders(id),
  line_no     INTEGER NOT NULL,
  product_id  INTEGER NOT NULL REFERENCES products(id),
  quantity    INTEGER NOT NULL,
  unit_price  REAL NOT NULL,
  PRIMARY KEY (order_id, line_no)
);

INSERT INTO categories (id, name) VALUES
  (1, 'Tools'), (2, 'Garden'), (3, 'Kitchen'), (4, 'Office'), (5, 'Toys'), (6, 'Books');

-- 600 customers
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600),
first(k, v) AS (VALUES (0,'Anna'),(1,'Ben'),(2,'Carla'),(3,'David'),(4,'Eva'),(5,'Felix'),
                       (6,'Greta'),(7,'Hugo'),(8,'Ines'),(9,'Jonas'),(10,'Karin'),(11,'Leo')),
last(k, v) AS (VALUES (0,'Adler'),(1,'Berger'),(2,'Cohen'),(3,'Dahl'),(4,'Engel'),(5,'Fischer'),
                      (6,'Gruber'),(7,'Hahn'),(8,'Ivanov'),(9,'Jansen'),(10,'Keller')),
place(k, city, country) AS (VALUES (0,'Berlin','Germany'),(1,'Vienna','Austria'),(2,'Zurich','Switzerland'),
                                  (3,'Lyon','France'),(4,'Porto','Portugal'),(5,'Haifa','Israel'),
                                  (6,'Oslo','Norway'),(7,'Krakow','Poland'),(8,'Leeds','United Kingdom'))
INSERT INTO customers (id, name, city, country, email, since, credit)
SELECT i,
       (SELECT v FROM first WHERE k = i % 12) || ' ' || (SELECT v FROM last WHERE k = (i * 7) % 11),
       (SELECT city FROM place WHERE k = (i * 5) % 9),
       (SELECT country FROM place WHERE k = (i * 5) % 9),
       CASE WHEN i % 13 = 0 THEN NULL
            ELSE lower((SELECT v FROM first WHERE k = i % 12)) || '.' || i || '@example.com' END,
       date('2015-01-01', '+' || ((i * 37) % 3300) || ' days'),
       ((i * 173) % 5000) * 10.0
FROM n;

-- 150 products
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150),
word(k, v) AS (VALUES (0,'Hammer'),(1,'Rake'),(2,'Kettle'),(3,'Stapler'),(4,'Kite'),(5,'Novel'),
                      (6,'Wrench'),(7,'Hose'),(8,'Pan'),(9,'Folder'),(10,'Puzzle'),(11,'Atlas')),
size(k, v) AS (VALUES (0,'small'),(1,'medium'),(2,'large'),(3,'deluxe'))
INSERT INTO products (id, category_id, name, price, stock)
SELECT i,
       1 + (i % 6),
       (SELECT v FROM word WHERE k = (i % 6) + 6 * ((i / 6) % 2)) || ' ' || (SELECT v FROM size WHERE k = (i / 12) % 4)
         || ' #' || i,
       round(2.5 + ((i * 7919) % 19000) / 100.0, 2),
       (i * 31) % 400
FROM n;

-- 5000 orders over 2022 and 2023
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO orders (id, customer_id, order_date, order_time, shipped_at, status, note)
SELECT i,
       1 + ((i * 7919) % 600),
       date('2022-01-01', '+' || ((i * 211) % 730) || ' days'),
       time('08:00:00', '+' || ((i * 397) % 36000) || ' seconds'),
       CASE WHEN i % 10 IN (0, 1) THEN NULL
            ELSE datetime(date('2022-01-01', '+' || ((i * 211) % 730) || ' days'),
                          '+' || (1 + i % 5) || ' days', '+' || (9 + i % 8) || ' hours',
                          '+' || ((i * 13) % 60) || ' minutes') END,
       CASE WHEN i % 10 = 0 THEN 'cancelled' WHEN i % 10 = 1 THEN 'open' ELSE 'shipped' END,
       CASE WHEN i % 17 = 0 THEN 'Deliver to the back door'
            WHEN i % 23 = 0 THEN 'Gift wrap, please'
            ELSE NULL END
FROM n;

-- 1 to 4 lines per order: about 12500 lines
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000),
line(l) AS (VALUES (1), (2), (3), (4))
INSERT INTO order_lines (order_id, line_no, product_id, quantity, unit_price)
SELECT n.i, line.l,
       1 + ((n.i * 31 + line.l * 17) % 150),
       1 + ((n.i + line.l * 3) % 9),
       (SELECT price FROM products WHERE id = 1 + ((n.i * 31 + line.l * 17) % 150))
FROM n JOIN line ON line.l <= 1 + (n.i * 3) % 4;

CREATE INDEX orders_customer ON orders(customer_id);
CREATE INDEX orders_date ON orders(order_date);
CREATE INDEX order_lines_product ON order_lines(product_id);

CREATE VIEW order_totals AS
SELECT o.id AS order_id, o.order_date, c.name AS customer, sum(l.quantity * l.unit_price) AS total
FROM orders o
JOIN customers c ON c.id = o.customer_id
JOIN order_lines l ON l.order_id = o.id
GROUP BY o.id, o.order_date, c.name;

COMMIT;
