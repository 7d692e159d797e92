-- A small geographic database whose places show the faults a plot can run into.
CREATE TABLE Land (
    LNR INT PRIMARY KEY,
    Name VARCHAR(40) NOT NULL,
    KNR CHAR(2) NOT NULL,
    HauptONR INT NULL
) DEFAULT CHARSET = utf8mb4;

CREATE TABLE Ort (
    ONR INT PRIMARY KEY,
    Name VARCHAR(60) NULL,
    Breite DOUBLE NULL,
    Laenge DOUBLE NULL,
    LNR INT NOT NULL,
    Einwohner INT NOT NULL
) DEFAULT CHARSET = utf8mb4;

CREATE TABLE Fluss (
    FNR INT PRIMARY KEY,
    Name VARCHAR(40) NOT NULL
) DEFAULT CHARSET = utf8mb4;

CREATE TABLE Stadtfluss (
    ONR INT NOT NULL,
    FNR INT NOT NULL,
    PRIMARY KEY (ONR, FNR)
);

-- The same names once more in a latin1 table.
CREATE TABLE OrtLatin1 (
    ONR INT PRIMARY KEY,
    Name VARCHAR(60) NULL,
    Breite DOUBLE NULL,
    Laenge DOUBLE NULL
) DEFAULT CHARSET = latin1;

INSERT INTO Land VALUES
    (1, 'Deutschland', 'EU', 1),
    (2, 'Frankreich', 'EU', 2),
    (3, 'Österreich', 'EU', 7),
    (4, 'Türkei', 'AS', 13),
    (5, 'Ägypten', 'AF', 12),
    (6, 'Randland', 'EU', NULL);

INSERT INTO Ort VALUES
    (1, 'Berlin', 52.52, 13.4, 1, 3600000),
    (2, 'Paris', 48.85, 2.35, 2, 2100000),
    (3, 'München', 48.137, 11.575, 1, 1500000),
    (4, 'Köln', 50.94, 6.96, 1, 1080000),
    (5, 'Koblenz', 50.36, 7.59, 1, 113000),
    (6, 'Istanbul', 41.01, 28.98, 4, 15000000),
    (7, 'Wien', 48.21, 16.37, 3, 1900000),
    (8, 'Ohnebreite', NULL, 10.0, 1, 2000000),
    (9, 'Ohnelänge', 51.0, NULL, 2, 2000000),
    (10, 'Eckstadt', 72.0, 60.0, 6, 1200000),
    (11, 'Gießen', 50.58, 8.67, 1, 90000),
    (12, 'Kairo', 30.04, 31.24, 5, 9500000),
    (13, 'Ankara', 39.93, 32.86, 4, 5000000),
    (14, NULL, 47.0, 5.0, 2, 10),
    (15, 'Passau', 48.57, 13.43, 1, 52000);

INSERT INTO Fluss VALUES (1, 'Rhein'), (2, 'Mosel'), (3, 'Donau'), (4, 'Inn'), (5, 'Seine');

INSERT INTO Stadtfluss VALUES
    (4, 1), (5, 1), (5, 2), (7, 3), (15, 3), (15, 4), (2, 5), (8, 1), (9, 1), (6, 3);

INSERT INTO OrtLatin1 VALUES
    (1, 'Düsseldorf', 51.23, 6.78),
    (2, 'Gießen', 50.58, 8.67),
    (3, 'Öhringen', 49.2, 9.5),
    (4, 'Bärnau', 49.81, 12.44);

-- Rows for the statements that change data.
CREATE TABLE Zaehler (Wert INT NOT NULL);
INSERT INTO Zaehler VALUES (0);
